#!/usr/bin/env bash
# Sets up, builds and starts Quorvex (needs a graphical session, or an X display in DISPLAY).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF >/dev/null
cmake --build build/release --target quorvex -j"$(nproc)"
exec build/release/quorvex
