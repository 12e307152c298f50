#!/usr/bin/env bash
# A few seconds of every libFuzzer target, starting from its seeds where it has some: the
# targets must still build, and still run without a finding on what they were fed before.
#   fuzz_smoke.sh FUZZ_BUILD_DIR SEEDS_DIR [SECONDS_EACH]
set -uo pipefail
dir=$(cd "$1" 2>/dev/null && pwd) || { echo "fuzz_smoke: no folder $1 (build the fuzz tree first)"; exit 1; }
seeds=$(cd "$2" && pwd)
seconds=${3:-5}
shopt -s nullglob
targets=("$dir"/*_fuzz)
(( ${#targets[@]} )) || { echo "fuzz_smoke: no targets in $dir (build that tree first)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  corpus="$work/$name"
  mkdir -p "$corpus"
  [[ -d "$seeds/$name" ]] && cp "$seeds/$name"/* "$corpus/" 2>/dev/null
  # Findings would be written to the working folder: keep them in the scratch folder.
  # A target that does not come back in time counts as a finding too.
  if (cd "$work" && timeout $((seconds * 4 + 60)) "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -print_final_stats=1 "$corpus" >"$work/$name.log" 2>&1); then
    runs=$(awk "/stat::number_of_executed_units/ {print \$2}" "$work/$name.log")
    echo "fuzz_smoke: $name: ${runs:-?} runs, no finding"
  else
    echo "fuzz_smoke: $name FAILED"
    tail -n 40 "$work/$name.log"
    failed=1
  fi
done
exit $failed
