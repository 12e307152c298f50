#!/usr/bin/env bash
# Projects in the real window with GTK's own dialogs: captions typed and saved with Ctrl+S, the
# app quit with Ctrl+Q (no question: nothing unsaved) and started again, the project opened with
# Ctrl+O (same captions and picture); an edit, Ctrl+Q answered with Cancel (the window stays),
# then the app killed with SIGKILL once the edit is autosaved; the next start offers the work
# back and restores it, and a clean end leaves no recovery file; last, the project given on the
# command line opens and Ctrl+S saves it in place. projects_scenario.js checks the page at each
# step.
#   projects.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: xdotool types and answers GTK's dialogs here, and it cannot drive a Wayland compositor.
set -uo pipefail
build=$(cd "$2" && pwd) e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'kill -9 $runner 2>/dev/null; rm -rf "$work" "$out" "$err"' EXIT
export XDG_STATE_HOME=$work/state
recovery=$XDG_STATE_HOME/quorvex
cp "$e2e/fixtures/picture_640x480.png" "$work/photo.png"

# step NAME [FILE...]: starts the runner on the scenario's step NAME.
step() {
  local name=$1
  { printf 'const STEP = "%s";\n' "$name"; cat "$here/projects_scenario.js"; } >"$work/scenario.js"
  shift
  : >"$out"
  "${QUORVEX_E2E:-$build/quorvex-e2e}" --native-dialogs "$work/scenario.js" "$@" >"$out" 2>>"$err" &
  runner=$!
}
main_window() { xdotool search --all --onlyvisible --pid "$runner" --name 'Quorvex$' | head -n 1; }
focus_main() { xdotool windowfocus --sync "$(main_window)" 2>/dev/null; sleep 0.2; }
keys() { focus_main; xdotool key "$@"; }
# `dialog TITLE` (the scenario library's) gives the keyboard to the dialog of that title; typed
# paths get half a second before Return: GTK 3's chooser completes them as they are typed.
ended() {
  for _ in $(seq 100); do kill -0 "$runner" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# Run 1: type, Ctrl+S into the save dialog, Ctrl+Q.
step save "$work/photo.png"
for n in 1 2; do
  wait_for_log "typing $n" || { fail "run 1 never asked for caption $n"; break; }
  text=$([[ $n == 1 ]] && echo "first caption" || echo "second caption")
  focus_main
  xdotool type --delay 30 "$text"
done
wait_for_log undo && keys ctrl+z
wait_for_log redo && keys ctrl+shift+z
if wait_for_log "ready to save"; then
  keys ctrl+s
  if dialog "Save File"; then
    xdotool key ctrl+a
    xdotool type --delay 20 "$work/trip.quorvex"
    sleep 0.5
    xdotool key Return
  fi
fi
wait_for_log saved || fail "run 1 did not save"
keys ctrl+q
ended || fail "Ctrl+Q with nothing unsaved did not end the app"
grep -q "the window closed before the scenario finished" "$out" || { cat "$out"; fail "run 1 failed"; }
grep -q '"second caption"' "$work/trip.quorvex" 2>/dev/null || fail "the project file lacks the captions"
grep -q "\"path\": \"$work/photo.png\"" "$work/trip.quorvex" 2>/dev/null ||
  fail "the project file lacks the picture's path"
[[ -z "$(ls "$recovery" 2>/dev/null)" ]] || fail "a clean quit left recovery files: $(ls "$recovery")"

# Run 2: Ctrl+O the project, edit, Ctrl+Q and Cancel, then SIGKILL once the edit is autosaved.
step open
if wait_for_log "ready to open"; then
  keys ctrl+o
  if dialog "Open File"; then
    show_location "$id"
    xdotool type --delay 20 "$work/trip.quorvex"
    sleep 0.5
    xdotool key Return
  fi
fi
if wait_for_log "typing 3"; then
  focus_main
  xdotool type --delay 30 "edited"
fi
wait_for_log edited || fail "run 2 did not open the project and take the edit"
keys ctrl+q
if dialog "Save changes to “trip”?"; then
  xdotool key Escape
  window_gone "$id" || fail "the question stayed after Cancel"
fi
sleep 1
kill -0 "$runner" 2>/dev/null || fail "Cancel did not keep the window"
[[ -n "$(main_window)" ]] || fail "the main window went with Cancel"
autosaved=
for _ in $(seq 100); do
  if grep -qs '"edited"' "$recovery"/unsaved-*.quorvex; then autosaved=1; break; fi
  sleep 0.1
done
[[ -n $autosaved ]] || fail "the edit was not autosaved to $recovery"
kill -9 "$runner"
wait "$runner" 2>/dev/null

# Run 3: the restore offer; Restore brings the work back.
step restore
if dialog "Restore unsaved work?"; then
  xdotool key Return
fi
wait_for_log restored || fail "run 3 did not restore the work"
finish_scenario >/dev/null || { cat "$out"; fail "run 3's scenario failed"; }
[[ -z "$(ls "$recovery" 2>/dev/null)" ]] || fail "recovery files outlived a clean end: $(ls "$recovery")"

# Run 4: the project from the command line; Ctrl+S saves it back in place.
step launch "$work/trip.quorvex"
wait_for_log "save in place" && keys ctrl+s
wait_for_log "saved in place" || fail "run 4 did not save the project it was given in place"
finish_scenario >/dev/null || { cat "$out"; fail "run 4's scenario failed"; }
grep -q '"saved in place"' "$work/trip.quorvex" || fail "the project given on the command line was not saved"

if (( failures == 0 )); then echo "projects: passed"; else grep -E 'CRITICAL|WARNING' "$err"; echo "projects: $failures failed"; fi
exit $(( failures > 0 ))
