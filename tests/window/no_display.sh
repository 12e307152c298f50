#!/usr/bin/env bash
# Without any display the binary must not fail silently: a message on the standard error stream
# that names the display variables, and exit status 101, as for every start-up failure.
#   no_display.sh QUORVEX_BINARY BUILD_DIR   (the display it is given is taken away)
set -uo pipefail
app=$1
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

check() {
  local what=$1
  shift
  # An empty runtime folder: no Wayland socket of another session can be found by default.
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u GDK_BACKEND XDG_RUNTIME_DIR="$runtime" "$@" \
    timeout 30 "$app" 2>&1 >/dev/null)
  status=$?
  [[ $status == 101 ]] || fail "$what: exit status $status, not 101"
  [[ "$err" == *"cannot open display"* ]] || fail "$what: no clear message: '$err'"
  [[ "$err" == *DISPLAY* && "$err" == *WAYLAND_DISPLAY* ]] ||
    fail "$what: the message does not name DISPLAY and WAYLAND_DISPLAY: '$err'"
  echo "$what: status $status: $err"
}

check "no display at all"
# A display that names nothing reachable fails the same way, and the message shows its value.
check "an unreachable X display" DISPLAY=:4321
[[ "$err" == *':4321'* ]] || fail "the message does not show the display it tried: '$err'"

exit $((failures > 0))
