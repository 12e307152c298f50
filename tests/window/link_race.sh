#!/usr/bin/env bash
# Swaps symbolic links in a picked folder while link_race_scenario.js writes and reads through
# them from the real page, then checks that not one byte landed outside the folder.
#   link_race.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
work=$(mktemp -d)
swapper=
trap 'kill $runner $swapper 2>/dev/null; rm -rf "$out" "$err" "$work"' EXIT

mkdir -p "$work/pick/dir" "$work/outside"
printf SECRET >"$work/outside/secret.txt"
printf SECRET-PHOTO >"$work/outside/photo.png"
printf inside >"$work/pick/inside.txt"
printf inside-photo >"$work/pick/dir/photo.png"
ln -s inside.txt "$work/pick/link"
ln -s "$work/outside" "$work/pick/other"

# The swapping helper runs before the app starts and until the scenario has done its rounds (or
# the file "stop" appears), so the page meets the swaps however long either takes to start.
python3 - "$work" "$out" <<'PY' &
import ctypes, os, sys
work, log = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
pick = f"{work}/pick"
swaps, out = 0, True
while True:
    spare = f"{pick}/.spare"
    try:
        os.unlink(spare)
    except FileNotFoundError:
        pass
    os.symlink(f"{work}/outside/secret.txt" if out else "inside.txt", spare)
    os.replace(spare, f"{pick}/link")
    libc.renameat2(AT_FDCWD, f"{pick}/dir".encode(), AT_FDCWD, f"{pick}/other".encode(), RENAME_EXCHANGE)
    out = not out
    swaps += 1
    if swaps == 1:
        open(f"{work}/swapping", "w").close()
    if swaps % 50 == 0 and (os.path.exists(f"{work}/stop") or "race-done" in open(log, errors="replace").read()):
        break
print(f"link_race: {swaps} swaps")
PY
swapper=$!
until [[ -e "$work/swapping" ]]; do
  kill -0 "$swapper" 2>/dev/null || { echo "link_race: the swapping helper ended before it swapped"; exit 1; }
  sleep 0.05
done

{ printf 'const pick = "%s/pick";\n' "$work"; cat "$here/link_race_scenario.js"; } >"$work/scenario.js"
start_scenario "$work/scenario.js"
wait_for_race_done() {
  until grep -q '^log: race-done' "$out"; do
    kill -0 "$runner" 2>/dev/null || return 1
    sleep 0.1
  done
}
wait_for_race_done || { touch "$work/stop"; wait "$swapper"; finish_scenario; echo "link_race: the scenario ended before its rounds were done"; exit 1; }
wait "$swapper"

leaks=0
[[ "$(cat "$work/outside/secret.txt")" == SECRET ]] || { echo "link_race: outside/secret.txt was written"; leaks=1; }
[[ "$(cat "$work/outside/photo.png")" == SECRET-PHOTO ]] || { echo "link_race: outside/photo.png was written"; leaks=1; }
extra=$(ls -A "$work/outside" | grep -v -x -e secret.txt -e photo.png)
[[ -z "$extra" ]] || { echo "link_race: new files outside: $extra"; leaks=1; }
(( leaks == 0 )) && echo "link_race: nothing outside the picked folder changed"
touch "$work/pick/checked"
finish_scenario
status=$?
(( leaks == 0 )) || exit 1
exit $status
