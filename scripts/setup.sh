#!/usr/bin/env bash
# Installs every Debian and npm package that building, running and testing Quorvex need on a
# fresh Debian 12 machine. Idempotent, and quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake pkg-config libglib2.0-dev-bin
  libgtk-4-dev libwebkitgtk-6.0-dev libbrotli-dev nlohmann-json3-dev
  # the GTK 3 backend (whose web content reaches screen readers with GTK 4 older than 4.14)
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libheif-dev libde265-dev zlib1g-dev
  # the font families a caption's style offers
  libfontconfig-dev libfontconfig1
  # the decoder helper: its system-call filter, and the sandbox it runs in
  libseccomp-dev libseccomp2 bubblewrap
  # run: HEIC/HEIF decoding (libheif, with HEVC decoded by libde265)
  libheif1 libde265-0
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick python3 ffmpeg strace
  libheif-examples
  # video playback in the web view
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # the video export: GStreamer in-process (decoders, H.264 parsing and x264enc, AAC encoding)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly
  # the caption font's metric-compatible face (Helvetica), as the package depends on it, and
  # colour emoji for the captions, as it recommends
  fonts-urw-base35 fonts-noto-color-emoji
  # desktop integration tests: a second launch over a session bus, Wayland, accessibility
  dbus weston at-spi2-core python3-pyatspi
  # the Debian package and its checks
  dpkg-dev desktop-file-utils appstream lintian
  # fuzz targets (libFuzzer), and the format and lint checks
  clang libclang-rt-14-dev clang-format clang-tidy
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if (( ${#missing[@]} )); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) == 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
    "${missing[@]}" >/dev/null
fi

# The page's npm packages, exactly as locked.
if [[ ! -f page/node_modules/.package-lock.json ||
      page/package-lock.json -nt page/node_modules/.package-lock.json ]]; then
  echo "setup: npm ci in page/"
  (cd page && npm ci --no-audit --no-fund --loglevel=error)
fi
