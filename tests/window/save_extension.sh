#!/usr/bin/env bash
# GTK's own save dialog, driven with xdotool as a user would: a name typed without the filter's
# extension gets it appended, and replacing an existing file of the completed name is asked
# about again. See save_extension_scenario.js.
#   save_extension.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
work=$(mktemp -d)
trap 'kill $runner 2>/dev/null; rm -rf "$work" "$out" "$err"' EXIT
printf 'old' >"$work/taken.png"
{ printf 'const WORK = "%s";\n' "$work"; cat "$here/save_extension_scenario.js"; } >"$work/scenario.js"

export QUORVEX_E2E_NATIVE_DIALOGS=1
start_scenario "$work/scenario.js"

# The newest visible window of the app besides its main window (the first one it made): the
# dialog on screen. (GTK titles the chooser after the application, so names do not tell.)
dialog_window() {
  for _ in $(seq 100); do
    local windows
    windows=$(xdotool search --all --onlyvisible --pid "$runner" 2>/dev/null | sort -n)
    if (($(wc -l <<<"$windows") > 1)); then
      tail -n 1 <<<"$windows"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Types a bare name into the chooser's name field (which holds the proposed name) and confirms.
type_name() {
  local w
  w=$(dialog_window) || { echo "no save dialog appeared"; return 1; }
  sleep 0.7
  xdotool windowfocus "$w" 2>/dev/null
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "$1"
  sleep 0.2
  xdotool key Return
  sleep 0.7
}

# Answers the question about replacing: alt+r replaces, alt+c goes back.
answer_replace() {
  local w
  w=$(dialog_window) || { echo "no question about replacing appeared"; return 1; }
  [[ -n "${QUORVEX_SCREENSHOT:-}" ]] && import -window root "${QUORVEX_SCREENSHOT%.png}-replace.png"
  sleep 0.5
  xdotool windowfocus "$w" 2>/dev/null
  xdotool key --clearmodifiers "$1"
  sleep 0.7
}

wait_for_log "save 1" && type_name shot
wait_for_log "save 2" && type_name taken && answer_replace alt+c && type_name fresh
wait_for_log "save 3" && type_name taken && answer_replace alt+r
finish_scenario
