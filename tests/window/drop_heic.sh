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
source=
trap 'kill $runner $source 2>/dev/null; rm -f "$out"' EXIT

start_scenario "$here/drop_heic_scenario.js"
wait_for_log dropzone
read -r _ _ zx zy inner < <(grep '^log: dropzone' "$out")
[[ -n "${zx:-}" ]] || { cat "$out"; echo "drop_heic: the scenario never started"; exit 1; }
app=$(xdotool search --all --onlyvisible --pid "$runner" --name '^Quorvex$' | head -n 1)
app_height=$(xwininfo -id "$app" | awk '/Height:/ {print $2}')
# The web view fills the window under the menu bar; the window sits at 0,0 (no window manager).
tx=$zx
ty=$((zy + app_height - inner))

"$build/drag_source" "$e2e/fixtures/picture_800x600.heic" >/dev/null 2>&1 &
source=$!
win=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$source" --name '^drag-source$' | head -n 1)
xdotool windowmove "$win" 1250 200
sleep 0.5
xdotool mousemove 1350 300 mousedown 1
for step in $(seq 1 20); do
  xdotool mousemove $((1350 + (tx - 1350) * step / 20)) $((300 + (ty - 300) * step / 20))
  sleep 0.05
done
xdotool mousemove "$tx" "$ty"
sleep 0.3
xdotool mouseup 1
wait_for_log "heic received"
# QUORVEX_SCREENSHOT=FILE keeps a picture of the screen after the drop, to look at.
sleep 0.5
[[ -n "${QUORVEX_SCREENSHOT:-}" ]] && import -window root "$QUORVEX_SCREENSHOT"
kill "$source" 2>/dev/null
wait "$source" 2>/dev/null

finish_scenario
