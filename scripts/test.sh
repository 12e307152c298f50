#!/usr/bin/env bash
# Sets up, builds and runs every test suite: host unit tests (also under ASan + UBSan), page
# unit tests, E2E scenarios in the real web view under Xvfb and Wayland, the windowed tests, the
# package, and a short run of every fuzz target (built with clang in a tree of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_BENCH=OFF >/dev/null
cmake --build build/test -j"$(nproc)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DQUORVEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target fuzz_targets
cd build/test
ctest --output-on-failure -j2 --timeout 300
