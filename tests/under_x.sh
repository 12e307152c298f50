#!/usr/bin/env bash
# Runs a command inside an X display of its own: a fresh Xvfb on a free display number, so that
# several windowed tests can run side by side. With QUORVEX_USE_DISPLAY=1 and DISPLAY set, the
# current display is used instead. Either way the test gets a fresh HOME and XDG_CONFIG_HOME.
set -uo pipefail
if [[ "${QUORVEX_USE_DISPLAY:-0}" == 1 && -n "${DISPLAY:-}" ]]; then
  source "$(dirname "$0")/fresh_home.bash"
  trap 'rm -rf "$fresh_home"' EXIT
  export G_DEBUG=fatal-criticals
  "$@"
  exit
fi
numfile=$(mktemp)
# -r: no key auto-repeat. The tests hold keys down with xdotool while a window draws (see
# show_location in window/x_windows.bash); held past the repeat delay, a key would repeat, and a
# repeated Ctrl+L hides the file dialog's location field again.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -r 3>"$numfile" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$numfile"' EXIT
for _ in $(seq 100); do
  [[ -s "$numfile" ]] && break
  sleep 0.05
done
number=$(tr -d '[:space:]' <"$numfile")
if [[ -z "$number" ]]; then
  echo "under_x: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
source "$(dirname "$0")/fresh_home.bash"
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$numfile" "$fresh_home"' EXIT
# There is no session bus here; keep GLib and GTK from looking for one.
export GTK_A11Y=none NO_AT_BRIDGE=1
# A CRITICAL of GLib, GTK or WebKit is a fault: it ends the process that logs it, so that a test
# meets it every time instead of a user rarely.
export G_DEBUG=fatal-criticals
"$@"
