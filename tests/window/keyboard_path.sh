#!/usr/bin/env bash
# The keyboard path of a user without a mouse, in the real window with GTK's own dialogs: from
# the window's first focus, Tab reaches the drop zone, each card's field, slider and style
# button, "+ Add Text" and "Export PNG" in that order (and Shift+Tab walks back through the added cards); Space
# and Enter activate "+ Add Text" and the drop zone; Enter on "Export PNG" brings up the save
# dialog with its name field focused: the name typed at once is the one the export gets. A
# caption's look is chosen from its preset menu by the arrow keys and Enter.
#   keyboard_path.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: xdotool types the keys here, and it cannot drive a Wayland compositor.
set -uo pipefail
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'kill $runner 2>/dev/null; rm -rf "$work" "$out" "$err"' EXIT

(cd "$work" && exec "${QUORVEX_E2E:-$build/quorvex-e2e}" --native-dialogs "$here/keyboard_path_scenario.js") \
  >"$out" 2>>"$err" &
runner=$!
wait_for_log ready || { cat "$out"; echo "keyboard_path: the scenario did not start"; exit 1; }
win=$(window_named "$runner" Quorvex)
xdotool windowfocus --sync "$win"

last_focus=0
# Presses $1 and waits for the page's focus to move to $2. A key that moved nothing at all in
# 15 s (lost on a busy machine) is pressed once more.
press_to() {
  local key=$1 want=$2 line count= name= attempt
  for attempt in 1 2; do
    # Only what this key does counts (a dialog closing may give the focus back meanwhile).
    count=$(grep '^log: focus ' "$out" | tail -n 1 | awk '{print $3}')
    last_focus=${count:-0}
    xdotool key "$key"
    for _ in $(seq 150); do
      runner_alive
      line=$(grep '^log: focus ' "$out" | tail -n 1)
      count=$(awk '{print $3}' <<<"$line")
      name=$(cut -d' ' -f4- <<<"$line")
      if [[ -n $count ]] && (( count > last_focus )); then
        last_focus=$count
        [[ $name == "$want" ]] && return 0
        fail "$key moved the focus to '$name', not '$want'"
        return 1
      fi
      sleep 0.1
    done
  done
  fail "$key did not move the focus to '$want' (it stayed on '$name')"
}

# Waits for the page's latest focus to be $1, after something other than a key of ours moved it.
focus_now() {
  local want=$1 line name=
  for _ in $(seq 150); do
    runner_alive
    line=$(grep '^log: focus ' "$out" | tail -n 1)
    name=$(cut -d' ' -f4- <<<"$line")
    if [[ $name == "$want" ]]; then
      last_focus=$(awk '{print $3}' <<<"$line")
      return 0
    fi
    sleep 0.1
  done
  fail "the focus is on '$name', not '$want'"
}

# Waits for the app's dialog titled $1, then presses the keys that follow (type:TEXT types
# TEXT) and waits for it to go.
answer_dialog() {
  local title=$1 key id
  runner_alive
  id=$(window_named "$runner" "$title") || { fail "no dialog titled $title came up"; return 1; }
  sleep 0.5
  shift
  for key in "$@"; do
    if [[ $key == type:* ]]; then xdotool type --delay 20 "${key#type:}"; else xdotool key "$key"; fi
  done
  window_gone "$id" || fail "the dialog $title did not close"
}

# 1. Forward from the window's first focus.
for want in "drop zone" "Caption 1 text" "Caption 1 position" "Caption 1 style" "+ Add Text" \
  "Export PNG"; do
  press_to Tab "$want"
done
# 1b. A caption's look: Enter opens its style section, Down opens the preset menu on the preset
# in use, Down and Enter choose the next one, and the focus comes back to the menu's button.
press_to shift+Tab "+ Add Text"
press_to shift+Tab "Caption 1 style"
xdotool key Return
press_to Tab "Preset"
press_to Down "Classic bar"
press_to Down "Outlined"
press_to Return "Preset"
press_to shift+Tab "Caption 1 style"
xdotool key Return
wait_for_log "preset Outlined" || fail "the preset chosen by keyboard did not take"
press_to Tab "+ Add Text"
press_to Tab "Export PNG"
# 2. Space and Enter on "+ Add Text"; each new card's text field takes the focus.
press_to shift+Tab "+ Add Text"
xdotool key space
wait_for_log "cards 2" || fail "Space on + Add Text added no card"
focus_now "Caption 2 text"
press_to Tab "Caption 2 position"
press_to Tab "Caption 2 style"
press_to Tab "+ Add Text"
xdotool key Return
wait_for_log "cards 3" || fail "Enter on + Add Text added no card"
focus_now "Caption 3 text"
# 3. Back through the new cards to the drop zone.
for want in "Remove caption 3" "Caption 2 style" "Caption 2 position" "Caption 2 text" \
  "Remove caption 2" "Caption 1 style" "Caption 1 position" "Caption 1 text" "drop zone"; do
  press_to shift+Tab "$want"
done
# 4. Enter and Space on the drop zone each bring up the open dialog; Escape cancels it.
xdotool key Return
answer_dialog "Open File" Escape
xdotool key space
answer_dialog "Open File" Escape
# 5. Forward again to "Export PNG", and export with the name typed at once into the dialog.
xdotool windowfocus --sync "$win"
for want in "Caption 1 text" "Caption 1 position" "Caption 1 style" "Remove caption 2" \
  "Caption 2 text" "Caption 2 position" "Caption 2 style" "Remove caption 3" "Caption 3 text" \
  "Caption 3 position" "Caption 3 style" "+ Add Text" "Export PNG"; do
  press_to Tab "$want"
done
xdotool key Return
answer_dialog "Save File" "type:$work/by-keyboard" Return
wait_for_log "exported by-keyboard" || fail "the export did not take the name typed into the dialog"
ls "$work"/by-keyboard* >/dev/null 2>&1 || fail "nothing was written under the typed name"

finish_scenario || fail "the scenario failed"
if (( failures == 0 )); then echo "keyboard_path: passed"; else echo "keyboard_path: $failures failed"; fi
exit $(( failures > 0 ))
