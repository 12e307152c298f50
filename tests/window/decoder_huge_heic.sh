#!/usr/bin/env bash
# A HEIC picture that declares 30000 × 30000 pixels (2.5 GiB decoded) in a file of 15 KB: the
# decoder helper refuses it from its header, with no more memory than starting takes (its peak
# resident size, as the host logs it, is printed and checked), and the page names it as a
# picture it cannot open.
# In bubblewrap's sandbox and in the fallback without it.
#   decoder_huge_heic.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/scenario_lib.bash"
trap 'kill $runner 2>/dev/null; rm -rf "$work" "$out" "$err"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Every size the file declares (its ispe boxes) raised to 30000 × 30000.
python3 - "$e2e/fixtures/picture_800x600.heic" "$work/huge.heic" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"ispe")
assert at > 0
while at > 0:
    data[at + 8:at + 16] = struct.pack(">II", 30000, 30000)
    at = data.find(b"ispe", at + 4)
open(sys.argv[2], "wb").write(data)
PY

for mode in sandbox fallback; do
  if [[ $mode == fallback ]]; then export QUORVEX_BWRAP=; else unset QUORVEX_BWRAP; fi
  mkdir -p "$work/$mode"
  { printf 'const HEIC = "%s", JPEG = "%s", OUT = "%s";\n' "$work/huge.heic" \
      "$e2e/fixtures/picture_800x600.jpg" "$work/$mode"
    cat "$here/decoder_heic_scenario.js"; } >"$work/scenario.js"
  : >"$err"
  start_scenario "$work/scenario.js"
  finish_scenario || fail "$mode: the scenario failed"
  peak=$(grep -o "picture job failed: .*(peak memory [0-9]* KiB)" "$err" | head -n 1)
  echo "$mode: $peak"
  kib=$(grep -o "peak memory [0-9]*" <<<"$peak" | grep -o "[0-9]*$")
  [[ -n "$kib" ]] || fail "$mode: the host logged no refusal: $(grep Quorvex "$err")"
  (( ${kib:-0} < 200 * 1024 )) || fail "$mode: the helper used $kib KiB refusing the picture"
  [[ -s "$work/$mode/after.png" ]] || fail "$mode: no PNG exported after the refusal"
done
exit $failed
