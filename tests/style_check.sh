#!/usr/bin/env bash
# The written-down style, checked: clang-format over the C and C++ sources, prettier over the
# page, and (with --tidy BUILD_DIR) clang-tidy over the host's sources with that build's compile
# commands. Prints what differs and fails; changes nothing.
#   style_check.sh [--tidy BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.."
failed=0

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

if [[ ${1:-} == --tidy ]]; then
  build=$2
  mapfile -t units < <(git ls-files 'host/*.cpp' 'host/**/*.cpp' 'tools/*.cpp' 2>/dev/null | sort -u)
  if ! printf '%s\n' "${units[@]}" |
      xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null; then
    echo "style: clang-tidy found the faults above"
    failed=1
  fi
fi
(( failed == 0 )) && echo "style: clean"
exit $failed
