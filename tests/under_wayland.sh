#!/usr/bin/env bash
# Runs a command under a Wayland compositor of its own, the way under_x.sh does with Xvfb: weston
# on a private socket, XDG_RUNTIME_DIR a fresh folder of mode 0700, GDK_BACKEND=wayland and no X
# display for the command, so GTK cannot fall back to X unnoticed.
# Weston draws into a window of a private Xvfb (its x11 back end, CPU rendering) rather than into
# memory (its headless back end): only so does it have a seat with a keyboard and a pointer, as
# every desktop session has. Without a seat GTK 3 logs a CRITICAL of its own in every process
# that opens the display, and the tests run with criticals fatal.
# QUORVEX_WESTON_ARGS adds options (e.g. --debug, which lets weston-screenshooter take a shot).
set -uo pipefail
runtime=$(mktemp -d /tmp/quorvex-wayland-XXXXXX)
chmod 0700 "$runtime"
socket=wayland-quorvex
numfile="$runtime/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$numfile" 2>/dev/null &
xvfb=$!
weston=
trap 'kill $weston $xvfb 2>/dev/null; wait $weston $xvfb 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 200); do
  [[ -s "$numfile" ]] && break
  sleep 0.05
done
number=$(tr -d '[:space:]' <"$numfile")
if [[ -z "$number" ]]; then
  echo "under_wayland: Xvfb did not start" >&2
  exit 1
fi
# shellcheck disable=SC2086
DISPLAY=":$number" XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --use-pixman \
  --socket="$socket" --width=1600 --height=1000 --idle-time=0 --log="$runtime/weston.log" \
  ${QUORVEX_WESTON_ARGS:-} >/dev/null 2>&1 &
weston=$!
# The socket appears once weston listens; give it up to 10 s on a busy machine.
for _ in $(seq 200); do
  [[ -S "$runtime/$socket" ]] && break
  kill -0 $weston 2>/dev/null || break
  sleep 0.05
done
if [[ ! -S "$runtime/$socket" ]]; then
  echo "under_wayland: weston did not start" >&2
  cat "$runtime/weston.log" >&2 2>/dev/null
  exit 1
fi
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket GDK_BACKEND=wayland
unset DISPLAY
source "$(dirname "$0")/fresh_home.bash"
trap 'kill $weston $xvfb 2>/dev/null; wait $weston $xvfb 2>/dev/null; rm -rf "$runtime" "$fresh_home"' EXIT
# There is no session bus here; keep GLib and GTK from looking for one.
export GTK_A11Y=none NO_AT_BRIDGE=1
# A CRITICAL of GLib, GTK or WebKit is a fault: it ends the process that logs it, so that a test
# meets it every time instead of a user rarely.
export G_DEBUG=fatal-criticals
"$@"
