#!/usr/bin/env bash
# The native parts as assistive technology sees them: accessibility_walk.py (Debian's python3
# with pyatspi) reads the application's AT-SPI tree with the accessibility bus enabled.
#   accessibility.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: the walk presses a key in the window with xdotool, which cannot drive Wayland.
set -uo pipefail
if [[ -z "${QUORVEX_OWN_BUS:-}" ]]; then
  # GTK's own dialogs, not a desktop portal's, which this bus might start.
  QUORVEX_OWN_BUS=1 GDK_DEBUG=no-portals exec dbus-run-session -- bash "$0" "$@"
fi
app=$1 build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || [[ ! -x /usr/libexec/at-spi-bus-launcher ]]; then
  echo "accessibility: SKIPPED: needs at-spi2-core and python3-pyatspi (scripts/setup.sh installs them)"
  exit 77
fi
source "$here/scenario_lib.bash"
work=$(mktemp -d)
trap 'kill $runner $bus 2>/dev/null; rm -rf "$work" "$out"' EXIT
echo "not a picture" >"$work/notes.txt"

# The accessibility bus, enabled, as a desktop with a screen reader has it.
unset GTK_A11Y NO_AT_BRIDGE
/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 && break
  sleep 0.1
done
dbus-send --session --type=method_call --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true

# Work a run left unsaved: no run holds its lock, so the app offers it back at start-up.
export XDG_STATE_HOME=$work/state
mkdir -p "$XDG_STATE_HOME/quorvex"
printf '%s\n' '{"format": "quorvex-project", "version": 1, "media": null,' \
  '"captions": [{"text": "left unsaved", "position": 50}], "editor": {"selectedIndex": 0}}' \
  >"$XDG_STATE_HOME/quorvex/unsaved-00000000000000aa.quorvex"

signals="$HOME/signals"
mkdir -p "$signals"
{ printf 'const SIGNALS = "%s";\n' "$signals"; cat "$here/accessibility_scenario.js"; } >"$work/scenario.js"
runner_bin=${QUORVEX_E2E:-$build/quorvex-e2e}
# WebKit plugs the page into the bus through ATK with GTK 3, and into a GTK 4 window from GTK 4.14
# on: there the page's parts must be present; elsewhere the walk checks the native parts only.
page=native-only
libs=$(ldd "$runner_bin")
if [[ $libs == *libgtk-3.so* ]] ||
  { [[ $libs == *libgtk-4.so* ]] && pkg-config --atleast-version=4.14 gtk4; }; then
  page=page
fi
(cd "$work" && exec "$runner_bin" --unique --native-dialogs "$work/scenario.js") \
  >"$out" 2>"$work/stderr" &
runner=$!
wait_for_log ready || {
  cat "$out"
  grep -E 'CRITICAL|WARNING' "$work/stderr"
  echo "accessibility: the scenario did not start"
  exit 1
}
/usr/bin/python3 "$here/accessibility_walk.py" "$runner" "$app" "$work/notes.txt" "$signals" \
  "$page" "$work/exported.png"
walked=$?
# Should the walk have ended early, the scenario need not wait for it.
touch "$signals/walked"
finish_scenario
scenario=$?
(( scenario == 0 )) || grep -E 'CRITICAL|WARNING' "$work/stderr"
if [[ -n "$(ls "$XDG_STATE_HOME/quorvex")" ]]; then
  echo "FAILED: recovery files outlived Discard and a clean end: $(ls "$XDG_STATE_HOME/quorvex")"
  walked=1
fi
if [[ $page == page ]] && ! file "$work/exported.png" | grep -q 'PNG image'; then
  echo "FAILED: the export from the page's button wrote no PNG"
  walked=1
fi
exit $(( walked != 0 || scenario != 0 ))
