#!/usr/bin/env bash
# A real drag and drop of a file whose name is not UTF-8: drag_source offers "caf\xe9.png",
# xdotool drags it onto the drop zone of the real page, and drop_odd_name_scenario.js checks
# what the page received. (Such a name once ended the host.)
#   drop_odd_name.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
work=$(mktemp -d)
trap 'kill $runner $drag_pid 2>/dev/null; rm -rf "$out" "$work"' EXIT
odd_file="$work/caf"$'\xe9'".png"
cp "$e2e/fixtures/picture_640x480.png" "$odd_file"

start_scenario "$here/drop_odd_name_scenario.js"
drop_target || exit 1
drag_file "$odd_file"
wait_for_log "odd name received"
# QUORVEX_SCREENSHOT=FILE keeps a picture of the screen after the drop, to look at.
[[ -n "${QUORVEX_SCREENSHOT:-}" ]] && import -window root "$QUORVEX_SCREENSHOT"
end_drag

finish_scenario
