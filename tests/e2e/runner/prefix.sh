# The call's template prefix: a copy of the machine's booted prefix (scripts/wine_template.sh)
# that trusts this call's test authority, made once per call and copied for each scenario.
# Sourced by scripts/e2e.sh; $template and $certs are the call's folders.

# Adds the DER certificate $1 to the prefix's trusted roots (HKLM Root store): the registry entry
# Windows keeps for it, named by its SHA-1 thumbprint, whose "Blob" holds the certificate as a
# serialized store element (property 32, the encoded certificate).
trust_certificate() {
    local der=$1 thumb length blob
    thumb=$(sha1sum "$der" | cut -d' ' -f1 | tr '[:lower:]' '[:upper:]')
    length=$(stat -c %s "$der")
    blob=$(printf '20000000''01000000''%02X%02X%02X%02X' $((length & 255)) $(((length >> 8) & 255)) \
        $(((length >> 16) & 255)) $(((length >> 24) & 255)))$(od -An -v -tx1 "$der" | tr -d ' \n')
    "$WINE" reg add "HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumb" \
        /v Blob /t REG_BINARY /d "$blob" /f >/dev/null 2>&1
}

# True when the registry files of the prefix $1 hold the test authority among the trusted roots.
prefix_trusts_authority() {
    grep -qF "Root\\\\Certificates\\\\$(sha1sum "$certs/ca.der" | cut -d' ' -f1 | tr '[:lower:]' '[:upper:]')]" \
        "$1/system.reg" 2>/dev/null
}

# Exits (3) when the template cannot be made.
make_template() (
    echo "e2e.sh: the template prefix ($WINEARCH, for $win_build): a copy of the machine's booted prefix"
    export WINEPREFIX=$template
    if ! copy_booted_prefix "$template"; then
        echo "e2e.sh: no booted prefix to copy" >&2
        exit 3
    fi
    # RSA: wine's certificate check refuses an ECDSA signature whose r or s is shorter than the
    # curve's size (a leading zero byte), and an EC authority has one in about one call in 40:
    # then every HTTPS request of the call failed.
    if ! "$root/testbed/hub/make_test_certificate.sh" "$certs" rsa >/dev/null 2>&1; then
        echo "e2e.sh: could not make the test certificates" >&2
        exit 3
    fi
    if ! trust_certificate "$certs/ca.der"; then
        echo "e2e.sh: could not add the test authority to the template's trusted roots" >&2
        exit 3
    fi
    # The server writes the registry to the prefix's files when it ends; a copy taken before
    # that would not trust the authority.
    timeout 60 "$WINE" wineboot --shutdown >/dev/null 2>&1
    timeout 60 wineserver -k >/dev/null 2>&1
    timeout 60 wineserver -w >/dev/null 2>&1
    if ! prefix_trusts_authority "$template"; then
        echo "e2e.sh: the template prefix's registry does not hold the test authority" >&2
        exit 3
    fi
)

# Gives the scenario its own copy of the template in $dir/prefix, or, with $reuse_prefix, the
# prefix of the scenario before it in place (the evidence's prefix/ then points to it).
take_prefix() {
    if [ -n "$reuse_prefix" ]; then
        ln -s "$reuse_prefix" "$dir/prefix"
        export WINEPREFIX=$reuse_prefix
    else
        cp -a "$template" "$dir/prefix"
        export WINEPREFIX="$dir/prefix"
    fi
}
