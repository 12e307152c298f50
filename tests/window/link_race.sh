#!/usr/bin/env bash
# Swaps symbolic links in a picked folder while link_race_scenario.js writes and reads through
# them from the real page, then checks that not one byte landed outside the folder.
#   link_race.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"

start_scenario "$here/link_race_scenario.js"
wait_for_log race-folder || { finish_scenario; echo "link_race: the scenario never picked its folder"; exit 1; }
tmp=$(grep '^log: race-folder' "$out" | awk '{print $3}')
[[ -d "$tmp" ]] || { finish_scenario; echo "link_race: no folder $tmp"; exit 1; }

mkdir -p "$tmp/pick/dir" "$tmp/outside"
printf SECRET >"$tmp/outside/secret.txt"
printf SECRET-PHOTO >"$tmp/outside/photo.png"
printf inside >"$tmp/pick/inside.txt"
printf inside-photo >"$tmp/pick/dir/photo.png"
ln -s inside.txt "$tmp/pick/link"
ln -s "$tmp/outside" "$tmp/pick/other"

# The swapping helper: tells the page it runs by creating "ready" after its first round, and
# runs until the scenario is done (at most 30 s).
python3 - "$tmp" "$out" <<'PY' &
import ctypes, os, sys, time
tmp, log = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
pick = f"{tmp}/pick"
swaps, out, end = 0, True, time.time() + 30
while time.time() < end:
    spare = f"{pick}/.spare"
    try:
        os.unlink(spare)
    except FileNotFoundError:
        pass
    os.symlink(f"{tmp}/outside/secret.txt" if out else "inside.txt", spare)
    os.replace(spare, f"{pick}/link")
    libc.renameat2(AT_FDCWD, f"{pick}/dir".encode(), AT_FDCWD, f"{pick}/other".encode(), RENAME_EXCHANGE)
    out = not out
    swaps += 1
    if swaps == 1:
        open(f"{pick}/ready", "w").close()
    if swaps % 50 == 0 and "race-done" in open(log, errors="replace").read():
        break
print(f"link_race: {swaps} swaps")
PY
swapper=$!
wait_for_log race-done
wait "$swapper"

leaks=0
[[ "$(cat "$tmp/outside/secret.txt")" == SECRET ]] || { echo "link_race: outside/secret.txt was written"; leaks=1; }
[[ "$(cat "$tmp/outside/photo.png")" == SECRET-PHOTO ]] || { echo "link_race: outside/photo.png was written"; leaks=1; }
extra=$(ls -A "$tmp/outside" | grep -v -x -e secret.txt -e photo.png)
[[ -z "$extra" ]] || { echo "link_race: new files outside: $extra"; leaks=1; }
(( leaks == 0 )) && echo "link_race: nothing outside the picked folder changed"
touch "$tmp/pick/checked"
finish_scenario
status=$?
(( leaks == 0 )) || exit 1
exit $status
