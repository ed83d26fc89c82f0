# The scenarios' prefixes: each a copy of the machine's booted prefix (scripts/wine_template.sh)
# whose registry trusts this call's test authority. Sourced by scripts/e2e.sh; $certs is the
# call's certificate folder.

# The call's test authority and server certificate for the stand-in hub's HTTPS. Exits (3) when
# they cannot be made.
make_certificates() {
    # RSA: wine's certificate check refuses an ECDSA signature whose r or s is shorter than the
    # curve's size (a leading zero byte), and an EC authority has one in about one call in 40:
    # then every HTTPS request of the call failed.
    if ! "$root/testbed/hub/make_test_certificate.sh" "$certs" rsa >/dev/null 2>&1; then
        echo "e2e.sh: could not make the test certificates" >&2
        exit 3
    fi
}

# The SHA-1 thumbprint of the DER certificate $1, upper-case hex: its name in a certificate store.
thumbprint() {
    sha1sum "$1" | cut -d' ' -f1 | tr '[:lower:]' '[:upper:]'
}

# Adds the DER certificate $2 to the trusted roots (HKLM Root store) of the prefix $1, whose server
# is not running: the registry entry Windows keeps for it, named by its thumbprint, whose "Blob"
# holds the certificate as a serialized store element (property 32, the encoded certificate),
# written into the prefix's registry file as the server would write it.
trust_certificate() {
    local prefix=$1 der=$2 length
    length=$(stat -c %s "$der")
    {
        echo
        echo "[Software\\\\Microsoft\\\\SystemCertificates\\\\Root\\\\Certificates\\\\$(thumbprint "$der")] $(date +%s)"
        printf '"Blob"=hex:20,00,00,00,01,00,00,00,%02x,%02x,%02x,%02x,' $((length & 255)) \
            $(((length >> 8) & 255)) $(((length >> 16) & 255)) $(((length >> 24) & 255))
        od -An -v -tx1 "$der" | tr -s ' \n' ',' | sed 's/^,//; s/,$//'
        echo
    } >>"$prefix/system.reg"
}

# True when the registry file of the prefix $1 holds the test authority among the trusted roots.
prefix_trusts_authority() {
    grep -qF "Root\\\\Certificates\\\\$(thumbprint "$certs/ca.der")]" "$1/system.reg" 2>/dev/null
}

# Gives the scenario its own prefix in $dir/prefix, or, with $reuse_prefix, the prefix of the
# scenario before it in place (the evidence's prefix/ then points to it).
take_prefix() {
    if [ -n "$reuse_prefix" ]; then
        ln -s "$reuse_prefix" "$dir/prefix"
        export WINEPREFIX=$reuse_prefix
    else
        export WINEPREFIX="$dir/prefix"
        copy_booted_prefix "$WINEPREFIX" && trust_certificate "$WINEPREFIX" "$certs/ca.der"
    fi
}
