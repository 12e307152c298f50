#!/usr/bin/env bash
# Sets up, builds and runs every test suite: host unit tests (also under ASan + UBSan), page
# unit tests, E2E scenarios in the real web view under Xvfb, and the smoke test of the binary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_BENCH=OFF >/dev/null
cmake --build build/test -j"$(nproc)"
cd build/test
ctest --output-on-failure -j2 --timeout 300
