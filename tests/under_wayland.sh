#!/usr/bin/env bash
# Runs a command under a headless Wayland compositor of its own, the way under_x.sh does with
# Xvfb: weston's headless back end on a private socket, XDG_RUNTIME_DIR a fresh folder of mode
# 0700, GDK_BACKEND=wayland and no X display, so GTK cannot fall back to X unnoticed.
# QUORVEX_WESTON_ARGS adds options (e.g. --debug, which lets weston-screenshooter take a shot).
set -uo pipefail
runtime=$(mktemp -d /tmp/quorvex-wayland-XXXXXX)
chmod 0700 "$runtime"
socket=wayland-quorvex
# shellcheck disable=SC2086
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
  --width=1600 --height=1000 --idle-time=0 --log="$runtime/weston.log" \
  ${QUORVEX_WESTON_ARGS:-} >/dev/null 2>&1 &
weston=$!
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$runtime"' EXIT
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
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$runtime" "$fresh_home"' EXIT
# There is no session bus here; keep GLib and GTK from looking for one.
export GTK_A11Y=none NO_AT_BRIDGE=1
"$@"
