#!/usr/bin/env bash
# The preview with a real pointer (preview_pointer_scenario.js says what the page must do): a
# click on the video's start button under a caption bar starts the video, and a press and drag
# on a bar moves its caption, step by step as a hand moves.
#   preview_pointer.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: xdotool drives the pointer, and it cannot drive a Wayland compositor.
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"

start_scenario "$here/preview_pointer_scenario.js"
wait_for_log play || { finish_scenario; exit 1; }
read -r _ _ px py inner < <(grep '^log: play' "$out")
to_screen "$px" "$py" "$inner"
xdotool mousemove "$sx" "$sy"
sleep 0.3
xdotool click 1
runner_alive

wait_for_log drag || { finish_scenario; exit 1; }
read -r _ _ gx gy ty inner < <(grep '^log: drag' "$out")
to_screen "$gx" "$gy" "$inner"
from=$sy
to_screen "$gx" "$ty" "$inner"
xdotool mousemove "$sx" "$from"
sleep 0.2
xdotool mousedown 1
for step in $(seq 1 15); do
  xdotool mousemove "$sx" $((from + (sy - from) * step / 15))
  sleep 0.03
done
sleep 0.2
xdotool mouseup 1
[[ -n "${QUORVEX_SCREENSHOT:-}" ]] && import -window root "$QUORVEX_SCREENSHOT"

finish_scenario
