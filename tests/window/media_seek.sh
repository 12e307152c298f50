#!/usr/bin/env bash
# Seeking near the end of a large video (generated here, at least 8 MiB) picked in the real page:
# media_seek_scenario.js checks that the preview plays there and that the relay serves ranges;
# this script watches the relay's sockets (strace, request heads only) to see that the media
# player itself asked for a range past the middle of the file.
#   media_seek.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v strace >/dev/null || { echo "media_seek: strace is needed to watch the requests"; exit 1; }

# Noise keeps the encoder from compressing 16 s of video below the size wanted; no audio track.
# The index goes first, so that only a seek makes the player ask for the end of the file.
video="$work/large video.mp4"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t" -t 16 -an \
  -c:v libx264 -preset ultrafast -crf 28 -pix_fmt yuv420p -movflags +faststart "$video" ||
  { echo "media_seek: ffmpeg failed"; exit 1; }
size=$(stat -c %s "$video")
(( size >= 8 * 1024 * 1024 )) || { echo "media_seek: the video is only $size bytes"; exit 1; }

sha=$(sha256sum "$video" | cut -d' ' -f1)
{ printf 'const LARGE = "%s";\nconst LARGE_SHA256 = "%s";\n' "$video" "$sha"; cat "$here/media_seek_scenario.js"; } >"$work/scenario.js"
# The reads are slowed, 30 ms each for the first 1000 of each thread: the web view's network
# process reads 8 KiB at a time, so for 30 s the player cannot read past the middle of the file
# in order, and a range past the middle comes only from the seek. Unthrottled, a busy machine's
# page reached its seek only after the player had read the whole file, and no range was needed.
strace -f -qq --seccomp-bpf -e trace=recvfrom -e inject=recvfrom:delay_exit=30000:when=1..1000 \
  -s 4096 -o "$work/trace" \
  "${QUORVEX_E2E:-$build/quorvex-e2e}" "$work/scenario.js"
status=$?

# The player's requests are the ones without an Origin (the page's own fetches carry one).
furthest=$(grep -o 'GET /[0-9a-f]*/[^ ]*large%20video\.mp4 HTTP/1\.1\\r\\n[^"]*' "$work/trace" |
  grep -v 'Origin:' | grep -o 'Range: bytes=[0-9]*-' | grep -o '[0-9]*' | sort -n | tail -n 1)
echo "media_seek: file $size bytes; the player's furthest range starts at ${furthest:-none}"
if [[ -z "$furthest" ]] || (( furthest < size / 2 )); then
  echo "FAILED: the player never asked for a range past the middle of the file"
  exit 1
fi
exit $status
