#!/usr/bin/env bash
# A real drag and drop from another application: drag_source offers a file, xdotool drags it
# onto the drop zone of the real page, and drop_scenario.js checks what the page received.
#   drop.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: xdotool drives the window here, and it cannot drive a Wayland compositor.
set -uo pipefail
build=$2
e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"

start_scenario "$here/drop_scenario.js"
drop_target || exit 1
drag_file "$e2e/fixtures/picture_640x480.png"
wait_for_log "picture received"
# QUORVEX_SCREENSHOT=FILE keeps a picture of the screen after each drop, to look at.
[[ -n "${QUORVEX_SCREENSHOT:-}" ]] && import -window root "${QUORVEX_SCREENSHOT%.png}-picture.png"
end_drag
drag_file "$e2e/fixtures/clip.webm"
wait_for_log "video received"
[[ -n "${QUORVEX_SCREENSHOT:-}" ]] && import -window root "${QUORVEX_SCREENSHOT%.png}-video.png"
end_drag

finish_scenario
