#!/usr/bin/env bash
# A decoder helper that crashes while it converts a HEIC picture: held (confined, before it
# reads the file) and sent SIGSEGV from outside, it leaves the page naming the picture as one
# it cannot open, with a reason, and the window goes on. In bubblewrap's sandbox and in the
# fallback without it.
#   decoder_crash_heic.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/scenario_lib.bash"
trap 'kill $runner 2>/dev/null; rm -rf "$work" "$out" "$err"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
export QUORVEX_DECODER_HOLD=picture

for mode in sandbox fallback; do
  if [[ $mode == fallback ]]; then export QUORVEX_BWRAP=; else unset QUORVEX_BWRAP; fi
  mkdir -p "$work/$mode"
  { printf 'const HEIC = "%s", JPEG = "%s", OUT = "%s";\n' "$e2e/fixtures/picture_800x600.heic" \
      "$e2e/fixtures/picture_800x600.jpg" "$work/$mode"
    cat "$here/decoder_heic_scenario.js"; } >"$work/scenario.js"
  : >"$err"
  start_scenario "$work/scenario.js"
  wait_for_log "picking" || fail "$mode: the scenario never picked the picture"
  # Every conversion of the picture is held, the one started ahead at the pick and any the page
  # asks for: each is crashed until the page has settled.
  crashed=0
  while ! grep -q "^log: heic settled" "$out" && kill -0 "$runner" 2>/dev/null; do
    if helper=$(decoder_of "$runner" 1); then
      kill -SEGV "$helper" && crashed=$((crashed + 1))
    fi
  done
  echo "$mode: $crashed conversion(s) crashed"
  (( crashed > 0 )) || fail "$mode: no helper was crashed"
  finish_scenario || fail "$mode: the scenario failed"
  grep -q "picture job failed: the helper ended by signal 11" "$err" ||
    fail "$mode: the host did not log the crash: $(grep Quorvex "$err")"
  [[ -s "$work/$mode/after.png" ]] || fail "$mode: no PNG exported after the crash"
done
exit $failed
