#!/usr/bin/env bash
# The video export in the real window: clips generated here (MP4 with AAC, WebM with Opus, an MP4
# stored on its side with a rotation tag, a WebM of odd sides), each exported through the page and
# the host's pipeline; then the written files are checked with ffprobe and ffmpeg (streams, size,
# frame rate, duration, the bar darker than the source where the preview shows it and the
# caption's centre near-white at 1 s); a cancel from the progress window leaves no file; a folder
# that refuses new files brings the error window and leaves no file.
#   video_export.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/scenario_lib.bash"
trap 'kill $runner 2>/dev/null; rm -rf "$work" "$out"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# 360 × 640 portrait, 30 fps, 3 s (the cancelled one 12 s), a tone for the sound.
make_clip() { # path seconds codec options...
  local path=$1 seconds=$2
  shift 2
  ffmpeg -v error -y -f lavfi -i testsrc2=size=360x640:rate=30 -f lavfi \
    -i sine=frequency=440:sample_rate=48000 -t "$seconds" "$@" "$path" ||
    { echo "video_export: ffmpeg failed for $path"; exit 1; }
}
make_clip "$work/clip-aac.mp4" 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac
make_clip "$work/clip-opus.webm" 3 -c:v libvpx -deadline realtime -b:v 1M -c:a libopus
make_clip "$work/long.mp4" 12 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac
# As a phone stores a portrait video: the picture on its side (640 × 360), and a rotation tag
# (the track header's matrix {0, 1, −1, 0}) that players apply to show it upright.
make_clip "$work/turned.mp4" 2 -vf transpose=2 -an -c:v libx264 -preset ultrafast -pix_fmt yuv420p
python3 - "$work/turned.mp4" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"tkhd")
assert at > 0 and data[at + 4] == 0, "a version 0 track header"
data[at + 44:at + 80] = struct.pack(">9I", 0, 0x10000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000)
open(sys.argv[1], "wb").write(data)
PY
# Odd sides (H.264 4:2:0 cannot hold them): testsrc2 makes even sides only, so scale.
make_clip "$work/odd.webm" 2 -vf scale=361:641 -an -c:v libvpx -deadline realtime -b:v 1M
# The turned clip as the preview shows it, to compare the output with.
upright="$work/upright.mp4"
ffmpeg -v error -y -i "$work/turned.mp4" -c:v libx264 -preset ultrafast -qp 0 "$upright"
mkdir -p "$work/out"
# Root writes into any folder whose mode forbids it; sysfs refuses new files to root as well.
locked="$work/locked"
if [[ $(id -u) == 0 ]]; then locked=/sys/kernel; else mkdir -m 0555 "$locked"; fi

{ printf 'const MP4 = "%s", WEBM = "%s", LONG = "%s", TURNED = "%s", ODD = "%s", OUT = "%s", LOCKED = "%s";\n' \
    "$work/clip-aac.mp4" "$work/clip-opus.webm" "$work/long.mp4" "$work/turned.mp4" "$work/odd.webm" \
    "$work/out" "$locked"
  cat "$here/video_export_scenario.js"; } >"$work/scenario.js"
start_scenario "$work/scenario.js"

# The cancel: Cancel in the progress window, the way a user presses it.
if wait_for_log "cancel now"; then
  window=
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Exporting Video$' 2>/dev/null | head -n 1)
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  if [[ -z "$window" ]]; then
    fail "no progress window"
  else
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The button sits at the bottom right, inside an 18 px margin.
    xdotool mousemove $((X + WIDTH - 40)) $((Y + HEIGHT - 32)) click 1
  fi
else
  fail "the scenario never reached the cancel"
fi
if wait_for_log "refused"; then
  error_window=
  for _ in $(seq 100); do
    error_window=$(xdotool search --onlyvisible --name '^Export Failed$' 2>/dev/null | head -n 1)
    [[ -n "$error_window" ]] && break
    sleep 0.1
  done
  [[ -n "$error_window" ]] || fail "no error window for a folder that refuses the file"
  [[ -n "$error_window" ]] && xdotool windowactivate --sync "$error_window" key Return 2>/dev/null
fi
finish_scenario || failed=1

probe() { ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of csv=p=0 "$1"; }
# Mean luma of rows [top, top+rows) of the frame at 1 s.
luma_rows() { # file top rows
  ffmpeg -v error -ss 1 -i "$1" -frames:v 1 -vf "crop=iw:$3:0:$2,scale=1:1:flags=area" -f rawvideo \
    -pix_fmt gray - | od -An -tu1 | tr -d ' '
}
# Brightest luma within 3 px of (x, y) at 1 s.
luma_max_near() { # file x y
  ffmpeg -v error -ss 1 -i "$1" -frames:v 1 -vf "crop=7:7:$(($2 - 3)):$(($3 - 3))" -f rawvideo \
    -pix_fmt gray - | od -An -tu1 -v | tr -s ' ' '\n' | sort -n | tail -n 1
}
# At width 360 the caption is 24 px on a 61.44 px line with 7 px padding: the bar at 50 % of 640
# runs from 282 to 357.44, the text's middle at 320.
# The turned clip comes out upright at the size the preview reports (360 × 640), and the odd one
# one pixel larger each way, its last column and row repeated (the layer drawn at 361 × 641 stays
# where it was drawn: the caption's centre is at 320 either way).
for case in "clip-aac.mp4:from mp4.mp4:360,640:3:aac" "clip-opus.webm:from webm.mp4:360,640:3:aac" \
            "upright.mp4:from turned.mp4:360,640:2:" "odd.webm:from odd.mp4:362,642:2:"; do
  IFS=: read -r source_name result_name size seconds sound <<<"$case"
  source_clip="$work/$source_name"
  result="$work/out/$result_name"
  [[ -f "$result" ]] || { fail "$result was not written"; continue; }
  [[ $(probe "$result" v codec_name,width,height,r_frame_rate,pix_fmt) == "h264,$size,yuv420p,30/1" ]] ||
    fail "$result video: $(probe "$result" v codec_name,width,height,r_frame_rate,pix_fmt)"
  [[ $(probe "$result" a codec_name) == "$sound" ]] || fail "$result sound: '$(probe "$result" a codec_name)'"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$result")
  awk -v d="$duration" -v s="$seconds" 'BEGIN { exit !(d > s - 0.1 && d < s + 0.1) }' ||
    fail "$result lasts $duration s"
  bar=$(luma_rows "$result" 290 20) before=$(luma_rows "$source_clip" 290 20)
  (( bar < before * 80 / 100 )) || fail "$result: bar rows $bar not darker than the source's $before"
  above=$(luma_rows "$result" 100 40) above_before=$(luma_rows "$source_clip" 100 40)
  (( above - above_before < 4 && above_before - above < 4 )) ||
    fail "$result: rows above the bar changed ($above_before → $above)"
  centre=$(luma_max_near "$result" 180 320)
  (( centre >= 200 )) || fail "$result: the caption's centre is not near-white ($centre)"
  echo "video_export: $result bar $bar (source $before), above $above ($above_before), centre $centre"
done
# Nothing moved, turned or lost: outside the bar the output is the picture the preview shows.
for pair in "upright.mp4:from turned.mp4" "odd.webm:from odd.mp4"; do
  value=$(ffmpeg -nostdin -i "$work/out/${pair#*:}" -i "$work/${pair%%:*}" -lavfi \
    "[0:v]format=gray,crop=360:260:0:0[a];[1:v]format=gray,crop=360:260:0:0[b];[a][b]psnr" \
    -f null - 2>&1 | grep -o 'average:[0-9.]*' | cut -d: -f2)
  awk -v v="${value:-0}" 'BEGIN { exit !(v > 30) }' ||
    fail "${pair#*:}: the picture above the bar differs from the source's (PSNR ${value:-none} dB)"
done
# The added column of the odd clip repeats the last one.
edge=$(ffmpeg -v error -ss 1 -i "$work/out/from odd.mp4" -frames:v 1 -vf "format=gray,crop=2:642:360:0" \
  -f rawvideo - | od -An -tu1 -v -w2 | awk '{ d = $1 - $2; s += d < 0 ? -d : d; n++ } END { printf "%d", s / n }')
(( edge <= 3 )) || fail "from odd.mp4: the added column is not the last one repeated (mean difference $edge)"
[[ -e "$work/out/cancelled.mp4" ]] && fail "a cancelled export left its file"
[[ -e "$locked/refused.mp4" ]] && fail "a refused export left a file"
leftovers=$(find "$work/out" -name '.quorvex-*' | wc -l)
(( leftovers == 0 )) || fail "temporary files left behind: $(ls -A "$work/out")"
exit $failed
