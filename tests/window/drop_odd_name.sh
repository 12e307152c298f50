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
source=
work=$(mktemp -d)
trap 'kill $runner $source 2>/dev/null; rm -rf "$out" "$work"' EXIT
odd_file="$work/caf"$'\xe9'".png"
cp "$e2e/fixtures/picture_640x480.png" "$odd_file"

start_scenario "$here/drop_odd_name_scenario.js"
wait_for_log dropzone
read -r _ _ zx zy inner < <(grep '^log: dropzone' "$out")
[[ -n "${zx:-}" ]] || { cat "$out"; echo "drop: the scenario never started"; exit 1; }
app=$(xdotool search --all --onlyvisible --pid "$runner" --name '^Quorvex$' | head -n 1)
app_height=$(xwininfo -id "$app" | awk '/Height:/ {print $2}')
# The web view fills the window under the menu bar; the window sits at 0,0 (no window manager).
tx=$zx
ty=$((zy + app_height - inner))

"$build/drag_source" "$odd_file" >/dev/null 2>&1 &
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
wait_for_log "odd name received"
# QUORVEX_SCREENSHOT=FILE keeps a picture of the screen after the drop, to look at.
[[ -n "${QUORVEX_SCREENSHOT:-}" ]] && import -window root "$QUORVEX_SCREENSHOT"
kill "$source" 2>/dev/null
wait "$source" 2>/dev/null
finish_scenario
