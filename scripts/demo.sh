#!/usr/bin/env bash
# The main job: builds everything, then runs the installer's window under wine as a technician
# would, against the virtual printer and the local stand-ins (the "gui" scenario of scripts/e2e.sh):
# on the screen when there is a display, otherwise under Xvfb. A test driver presses each page's
# button from the first page to the result page, where the settings are printed on the printer,
# and closes the window. Ends by saying where the log, the screenshots, the printed settings and
# the hub's record are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/wine_env.sh
pick_windows_build
scripts/build.sh

evidence=build/demo
rm -rf "$evidence"
status=0
VELMORA_E2E_WIN_BUILD="build/$VELMORA_WIN_PRESET" scripts/e2e.sh --keep "$evidence" --keep-prefixes gui ||
    status=$?
run="$evidence/gui"

# What the printer printed: the text of every print request in its record, one line each.
printed="$run/printed-settings.txt"
if [ -f "$run/printer.jsonl" ]; then
    python3 - "$run/printer.jsonl" >"$printed" <<'EOF'
import json, sys
with open(sys.argv[1], encoding="utf-8") as record:
    for line in record:
        event = json.loads(line)
        if event.get("event") == "request" and event.get("command") == "40":
            print(event["fields"][0] if event.get("fields") else "")
EOF
fi

echo
echo "=== the installer's exit status: $(cat "$run/exit-status" 2>/dev/null || echo none)"
echo "log:              $run/installer.log"
echo "screenshots:      $run/screenshots/"
ls "$run/screenshots" 2>/dev/null | sed 's/^/                  /'
echo "printed settings: $printed"
sed 's/^/                  | /' "$printed" 2>/dev/null || true
echo "hub's record:     $run/hub.jsonl ($(wc -l <"$run/hub.jsonl" 2>/dev/null || echo 0) requests)"
echo "printer's record: $run/printer.jsonl"
echo "wine prefix:      $run/prefix"
exit "$status"
