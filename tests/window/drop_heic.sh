#!/usr/bin/env bash
# A real drag of a HEIC picture from another application: drag_source offers the file, xdotool
# drags it onto the drop zone of the real page, and drop_heic_scenario.js checks that the page
# received a picture it can show.
#   drop_heic.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"

start_scenario "$here/drop_heic_scenario.js"
drop_target || exit 1
drag_file "$e2e/fixtures/picture_800x600.heic"
wait_for_log "heic received"
# QUORVEX_SCREENSHOT=FILE keeps a picture of the screen after the drop, to look at.
[[ -n "${QUORVEX_SCREENSHOT:-}" ]] && import -window root "$QUORVEX_SCREENSHOT"
end_drag

finish_scenario
