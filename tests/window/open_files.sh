#!/usr/bin/env bash
# Files opened from outside the window. The first run starts with a picture on its command line
# (the E2E runner, registered under the application's identifier); further launches of the
# product hand their files to it and end at once: a video that then shows, files it cannot
# take (a native message names each, and the editor stays as it was), and a last picture.
# Also: --version and --help answer without a window and without a display.
#   open_files.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
# X only: xdotool, which finds and answers the message windows, cannot drive a Wayland
# compositor.
if [[ -z "${QUORVEX_OWN_BUS:-}" ]]; then
  # A session bus of its own, where the identifier is free whatever else runs on this machine.
  # GTK's own dialogs, not a desktop portal's, which this bus might start.
  QUORVEX_OWN_BUS=1 GDK_DEBUG=no-portals exec dbus-run-session -- bash "$0" "$@"
fi
app=$1 build=$2 e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

files=$(mktemp -d)
trap 'kill $runner 2>/dev/null; rm -rf "$files" "$out" "$err"' EXIT
export HOME=$files/home XDG_CONFIG_HOME=$files/config
mkdir -p "$HOME"
cp "$e2e/fixtures/picture_640x480.png" "$files/first.png"
cp "$e2e/fixtures/clip.webm" "$files/second.webm"
cp "$e2e/fixtures/picture_640x480.png" "$files/third.jpg"
echo "not a picture" >"$files/notes.txt"
mkdir "$files/album.png"

# 1. No window and no display for these two.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" --version 2>&1) || fail "--version ended with $?"
[[ $version == "Quorvex 0.1.0" ]] || fail "--version printed '$version'"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" --help 2>&1) || fail "--help ended with $?"
grep -q "^Usage:" <<<"$help" && grep -q "quorvex \[OPTION.*\] \[FILE\]" <<<"$help" &&
  grep -q -- "--version" <<<"$help" || fail "--help printed: $help"

# 2. The first run, with a picture on its command line (files outside HOME: only the open
#    admits them).
"${QUORVEX_E2E:-$build/quorvex-e2e}" --unique "$here/open_files_scenario.js" "$files/first.png" >"$out" 2>>"$err" &
runner=$!
wait_for_log "first shown" || fail "the first run did not show its picture"

# Launches the product with one file; it must hand it over and end with 0 at once.
launch() {
  timeout 60 "$app" "$1" >/dev/null 2>&1
  local status=$?
  [[ $status == 0 ]] || fail "the launch with $(basename "$1") ended with $status"
}

launch "$files/second.webm"
wait_for_log "second shown" || fail "the second launch's video did not show"

# The message for a file that cannot be opened names it; OK closes it.
refused() {
  local name=$1
  launch "$files/$name"
  local dialog
  dialog=$(window_named "$runner" "Cannot open “${name}”" 30) || { fail "no message named $name"; return; }
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  sleep 0.3
  xdotool key Return
  window_gone "$dialog" && return 0
  fail "the message for $name did not close"
}
refused notes.txt
refused missing.png
refused album.png

launch "$files/third.jpg"
finish_scenario || fail "the scenario failed"
if (( failures == 0 )); then echo "open_files: passed"; else echo "open_files: $failures failed"; fi
exit $(( failures > 0 ))
