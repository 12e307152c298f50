#!/usr/bin/env bash
# The Edit menu's key equivalents act on the page's focused text field, and the zoom keys do
# nothing. edit_keys_scenario.js checks each step inside the real page.
#   edit_keys.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: xdotool drives the window here, and it cannot drive a Wayland compositor.
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"

start_scenario "$here/edit_keys_scenario.js"
wait_for_log ready
win=$(xdotool search --all --onlyvisible --pid "$runner" --name '^Quorvex$' | head -n 1)
# Keys sent to a window that does not have the keyboard reach GTK 3 nowhere: focus it first.
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" ctrl+a ctrl+x
wait_for_log "cut done"
xdotool key --window "$win" ctrl+v
wait_for_log "first paste done"
xdotool key --window "$win" ctrl+v
wait_for_log "paste done"
xdotool key --window "$win" ctrl+z
wait_for_log "undo done"
# A plain key after the zoom keys: once it reached the field, the zoom keys were handled.
xdotool key --window "$win" ctrl+plus ctrl+equal ctrl+minus exclam

finish_scenario
