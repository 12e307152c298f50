#!/usr/bin/env bash
# The colour dialog behind a caption's "Text colour", with a real pointer and keys
# (colour_chooser_scenario.js says what the page must do): a click opens the toolkit's dialog,
# a click on its first swatch and Enter choose that colour, and a second opening cancelled
# with Escape changes nothing. The app runs with criticals fatal, so a fault in the dialog's
# life ends it and the test fails.
#   colour_chooser.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: xdotool drives the pointer, and it cannot drive a Wayland compositor.
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

start_scenario "$here/colour_chooser_scenario.js"
wait_for_log colour || { finish_scenario; exit 1; }
read -r _ _ cx cy inner < <(grep '^log: colour' "$out")
to_screen "$cx" "$cy" "$inner"
xdotool mousemove "$sx" "$sy" click 1
dialog=$(window_named "$runner" "Select Color") || { echo "FAILED: no colour dialog came up"; kill "$runner"; finish_scenario; exit 1; }
runner_alive
# The palette's first swatch lies near the dialog's top left with either toolkit.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
sleep 0.5
xdotool mousemove $((X + 34)) $((Y + 26)) click 1
sleep 0.3
xdotool key Return
window_gone "$dialog" || fail "the colour dialog stayed"
runner_alive

wait_for_log chosen || { finish_scenario; exit 1; }
xdotool mousemove "$sx" "$sy" click 1
dialog=$(window_named "$runner" "Select Color") || { echo "FAILED: no second colour dialog"; kill "$runner"; finish_scenario; exit 1; }
# With no window manager the keyboard stays with the main window until told otherwise.
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool key Escape
window_gone "$dialog" || fail "the colour dialog stayed after Escape"
runner_alive
sleep 0.5
main=$(xdotool search --all --onlyvisible --pid "$runner" --name 'Quorvex$' | head -n 1)
xdotool windowfocus --sync "$main"
xdotool key Tab

finish_scenario || failed=1
exit $failed
