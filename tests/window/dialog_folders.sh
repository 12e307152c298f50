#!/usr/bin/env bash
# The open and save dialogs start where the user last picked a file and last exported, also in
# the next run, and only the folder names are kept ($XDG_CONFIG_HOME/quorvex/dialogs.ini, a
# fresh folder here). Run 1 picks a/first.png and exports to b/; run 2 types only a file name
# into the open dialog, which must then be found in a/, and confirms the save dialog as it comes
# up, which must then write into b/.
#   dialog_folders.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: xdotool answers GTK's dialogs here, and it cannot drive a Wayland compositor.
set -uo pipefail
build=$(cd "$2" && pwd) e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'kill $runner 2>/dev/null; rm -rf "$work" "$out" "$err"' EXIT
export XDG_CONFIG_HOME=$work/config
mkdir -p "$work/a" "$work/b" "$work/elsewhere"
cp "$e2e/fixtures/picture_640x480.png" "$work/a/first.png"
cp "$e2e/fixtures/picture_640x480.png" "$work/a/second.png"
keyfile=$XDG_CONFIG_HOME/quorvex/dialogs.ini

# Finds the dialog titled $1 of the running app and gives it the keyboard. (A typed path is
# given half a second before Return: GTK 3's chooser completes it while it is typed, and a
# Return that comes first takes the completion's place.)

run() {
  local previous=$1
  { printf 'const PREVIOUS_PICK = %s;\n' "$previous"; cat "$here/dialog_folders_scenario.js"; } \
    >"$work/scenario.js"
  # The dialogs open in this folder unless something else places them.
  (cd "$work/elsewhere" && exec "${QUORVEX_E2E:-$build/quorvex-e2e}" --native-dialogs "$work/scenario.js") \
    >"$out" 2>>"$err" &
  runner=$!
  wait_for_log ready || fail "the scenario did not start"
}

# Run 1: the full path of the picture, then of the export.
run null
if dialog "Open File"; then
  show_location "$id"
  xdotool type --delay 20 "$work/a/first.png"
  sleep 0.5
  xdotool key Return
fi
wait_for_log "picked first.png" || fail "run 1 did not pick first.png"
if dialog "Save File"; then
  xdotool key ctrl+a
  xdotool type --delay 20 "$work/b/run1.png"
  sleep 0.5
  xdotool key Return
fi
wait_for_log "exported run1.png" || fail "run 1 did not export to b/run1.png"
finish_scenario || fail "run 1's scenario failed"
[[ -s "$work/b/run1.png" ]] || fail "b/run1.png was not written"
expected=$(printf '[Dialogs]\nopen-folder=%s\nsave-folder=%s' "$work/a" "$work/b")
[[ "$(cat "$keyfile" 2>/dev/null)" == "$expected" ]] ||
  fail "the key file holds '$(cat "$keyfile" 2>/dev/null)', not the two folders alone"

# Run 2: a bare name in the open dialog, and the save dialog confirmed as it comes up.
run "\"$work/a/first.png\""
if dialog "Open File"; then
  show_location "$id"
  xdotool type --delay 20 "second.png"
  sleep 0.5
  xdotool key Return
fi
wait_for_log "picked second.png" || fail "run 2's open dialog did not start in a/"
if dialog "Save File"; then
  xdotool key Return
fi
wait_for_log "exported quor-overlay-" || fail "run 2 did not export"
finish_scenario || fail "run 2's scenario failed"
exported=$(ls "$work/b" | grep -c '^quor-overlay-.*\.png$')
[[ $exported == 1 ]] || fail "run 2's save dialog did not start in b/ (b/ holds: $(ls "$work/b"))"
[[ -z "$(ls "$work/elsewhere")" ]] || fail "something was written to the start folder"

if (( failures == 0 )); then echo "dialog_folders: passed"; else echo "dialog_folders: $failures failed"; fi
exit $(( failures > 0 ))
