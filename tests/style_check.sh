#!/usr/bin/env bash
# The written-down style, checked: clang-format over the C and C++ sources, prettier over the
# page, the layout the READMEs write down (tests/layout_check.sh), and (with --tidy BUILD_DIR)
# clang-tidy over the host's sources with that build's compile commands. Prints what differs and
# fails; changes nothing.
#   style_check.sh [--tidy BUILD_DIR]     the formatting (and clang-tidy over every source)
#   style_check.sh --tidy-part K N BUILD_DIR
#                                         clang-tidy alone, one unit at a time, over the K-th of
#                                         N interleaved shares of the sources (K from 1)
# The suite runs the formatting and the shares of clang-tidy as tests of their own: clang-tidy
# parses every unit afresh (GTK's and WebKit's headers alone take tens of seconds a unit), so all
# of it in one test takes long enough on a busy machine to come close to a test's time limit.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=0
mapfile -t units < <(git ls-files 'host/*.cpp' 'host/**/*.cpp' 'tools/*.cpp' 2>/dev/null | sort -u)

# tidy BUILD_DIR JOBS UNIT...: clang-tidy over the units, JOBS at a time; says so when it finds
# something.
tidy() {
  local build=$1 jobs=$2
  shift 2
  printf '%s\n' "$@" | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null && return
  echo "style: clang-tidy found the faults above"
  return 1
}

if [[ ${1:-} == --tidy-part ]]; then
  part=$2 parts=$3 build=$4
  share=()
  for i in "${!units[@]}"; do
    (( i % parts == part - 1 )) && share+=("${units[i]}")
  done
  if (( ${#share[@]} == 0 )); then
    echo "style: share $part of $parts holds no source file"
    exit 1
  fi
  # One at a time: the test runner already runs as many tests side by side as there are cores.
  tidy "$build" 1 "${share[@]}" || exit 1
  echo "style: clang-tidy clean (${#share[@]} files)"
  exit 0
fi

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null ||
  find host tests bench fuzz tools \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \))
if ! clang-format --dry-run -Werror "${sources[@]}"; then
  echo "style: run clang-format -i on the files above"
  failed=1
fi

if ! (cd page && npx --no-install prettier --check --log-level warn .); then
  echo "style: run (cd page && npx prettier --write .)"
  failed=1
fi

# The layout written down in the READMEs names every source file.
bash tests/layout_check.sh >/dev/null || { bash tests/layout_check.sh | grep -v '^layout: every'; failed=1; }

if [[ ${1:-} == --tidy ]]; then
  tidy "$2" "$(nproc)" "${units[@]}" || failed=1
fi
(( failed == 0 )) && echo "style: clean"
exit $failed
