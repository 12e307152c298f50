#!/usr/bin/env bash
# Sets up, builds the Debian package quorvex_0.1.0_amd64.deb and installs it with its
# dependencies (as root, or with sudo). Then Quorvex is in the desktop's launcher, opens the
# pictures and videos offered to it, and `quorvex FILE` starts it from a terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
(cd build/release && cpack -G DEB)
sudo_cmd=()
[[ $(id -u) == 0 ]] || sudo_cmd=(sudo)
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "$PWD/build/release/quorvex_0.1.0_amd64.deb"
