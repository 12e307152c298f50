#!/usr/bin/env bash
# The Edit menu's key equivalents act on the page's focused text field, and the zoom keys do
# nothing. edit_keys_scenario.js checks each step inside the real page.
#   edit_keys.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp)
trap 'kill $runner 2>/dev/null; rm -f "$out"' EXIT

"$build/quorvex-e2e" "$here/edit_keys_scenario.js" >"$out" 2>/dev/null &
runner=$!

wait_for() {
  for _ in $(seq 200); do
    grep -q "^log: $1" "$out" && return 0
    kill -0 "$runner" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wait_for ready
win=$(xdotool search --all --onlyvisible --pid "$runner" --name '^Quorvex$' | head -n 1)
xdotool key --window "$win" ctrl+a ctrl+x
wait_for "cut done"
xdotool key --window "$win" ctrl+v
sleep 0.3
xdotool key --window "$win" ctrl+v
wait_for "paste done"
xdotool key --window "$win" ctrl+z
wait_for "undo done"
xdotool key --window "$win" ctrl+plus ctrl+equal ctrl+minus

wait "$runner"
status=$?
cat "$out"
exit $status
