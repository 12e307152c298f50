#!/usr/bin/env bash
# "Show in Folder" in the export's notice asks the desktop's file manager, over the session bus,
# to show the written file (a stand-in, file_manager_standin.py, takes the request here).
#   show_in_folder.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside a display)
set -uo pipefail
if [[ -z "${QUORVEX_OWN_BUS:-}" ]]; then
  # A session bus of its own, where the file manager's name is free whatever else runs here.
  QUORVEX_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
calls=$(mktemp -u)
/usr/bin/python3 "$here/file_manager_standin.py" "$calls" &
standin=$!
trap 'kill $runner $standin 2>/dev/null; rm -f "$out" "$err" "$calls"' EXIT
for _ in $(seq 100); do [[ -e "$calls" ]] && break; sleep 0.05; done
[[ -e "$calls" ]] || { echo "FAILED: the stand-in file manager did not start"; exit 1; }

start_scenario "$here/show_in_folder_scenario.js"
wait_for_log asked || { finish_scenario; exit 1; }
path=$(grep '^log: asked' "$out" | head -n 1 | cut -d' ' -f3-)
for _ in $(seq 100); do [[ -s "$calls" ]] && break; sleep 0.05; done
finish_scenario
status=$?
# The file's URI, as GLib writes it (the space percent-encoded).
expected="file://${path// /%20}"
if [[ "$(cat "$calls")" != "$expected" ]]; then
  echo "FAILED: the file manager was asked for '$(cat "$calls")', expected '$expected'"
  exit 1
fi
echo "show_in_folder: the file manager was asked to show $expected"
exit $status
