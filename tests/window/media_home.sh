#!/usr/bin/env bash
# The local-media scope end to end, with HOME pointing at a folder made here: files under home,
# a hidden folder, a pick. See media_home_scenario.js.
#   media_home.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

home="$work/home"
mkdir -p "$home/Pictures" "$home/.hidden"
cp "$e2e/fixtures/picture_640x480.png" "$home/Pictures/visible.png"
cp "$e2e/fixtures/picture_640x480.png" "$home/.hidden/secret.png"
cp "$e2e/fixtures/picture_640x480.png" "$home/.hidden/other.png"

{ printf 'const HOME_DIR = "%s";\n' "$home"; cat "$here/media_home_scenario.js"; } >"$work/scenario.js"
HOME="$home" "${QUORVEX_E2E:-$build/quorvex-e2e}" "$work/scenario.js"
