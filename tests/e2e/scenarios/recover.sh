# recover: the printer powers up in its loader (its update was cut off): the search finds the
# loader waiting, the install writes the image of its device type (0x05: FM16_665.4.32.bin), the
# printer reports that version, and the bridge and agent are installed as in first-install.
scenario_cost[recover]=130

setup_recover() {
    printer_in_loader=1
    printer_extra=(--loader-dump "$dir/peers/flash.bin")
}

check_recover() {
    local type image version fields
    type=$(log_text | grep -o 'Loader waiting on COM3 ([A-Z]*), device type 0x[0-9A-F]*' | head -n 1 |
        grep -o '0x[0-9A-F]*$')
    case $type in
        0x04) image=Zentor2F_565.1.0.bin version=565.1.0 ;;
        0x05) image=FM16_665.4.32.bin version=665.4.32 ;;
        "")
            fail "the log does not name a loader found on COM3"
            return
            ;;
        *)
            fail "the loader on COM3 has device type $type, for which the installer carries no image"
            return
            ;;
    esac
    log_has "Loader restore: COM3, device type $type, image $image" ||
        fail "the log does not name the port, device type and image of the restore"
    check_installed
    hub_step 7 || fail "no statistics report of step 7 (found, not identified) reached the hub"
    hub_step 33 || fail "no statistics report of step 33 (updated) reached the hub"
    if [ -f "$dir/peers/flash.bin" ]; then
        python3 - "$dir/peers/flash.bin" "$dir/payload/$image" <<'EOF_PY' ||
import sys
flash, image = (open(p, "rb").read() for p in sys.argv[1:3])
image += b"\xff" * (-len(image) % 256)
sys.exit(0 if flash == image else 1)
EOF_PY
            fail "the printer's flash is not $image, the image the installer carried for device type $type"
    else
        not_checked "the image received (only the default runner dumps its flash)"
    fi
    # shellcheck disable=SC2086
    fields=$(printf '"fields":["2","%s","%s","%s"]' ${version//./ })
    if record_ok "the version reported after the restore"; then
        printer_events answer | grep -F '"command":"02"' | grep -qF "$fields" ||
            fail "the printer does not report $version after the restore"
    fi
}
