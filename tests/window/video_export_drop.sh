#!/usr/bin/env bash
# A video dropped from another application (drag_source, xdotool) and exported: the host
# burns the captions into the file that was dropped, which is checked here with ffprobe.
#   video_export_drop.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/scenario_lib.bash"
source=
trap 'kill $runner $source 2>/dev/null; rm -rf "$work" "$out"' EXIT

ffmpeg -v error -y -f lavfi -i testsrc2=size=360x640:rate=25 -f lavfi -i sine=sample_rate=44100 \
  -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$work/dropped.mp4" ||
  { echo "video_export_drop: ffmpeg failed"; exit 1; }
mkdir "$work/out"
{ printf 'const OUT = "%s";\n' "$work/out"; cat "$here/video_export_drop_scenario.js"; } >"$work/scenario.js"
start_scenario "$work/scenario.js"
wait_for_log dropzone
read -r _ _ zx zy inner < <(grep '^log: dropzone' "$out")
[[ -n "${zx:-}" ]] || { cat "$out"; echo "video_export_drop: the scenario never started"; exit 1; }
app=$(xdotool search --all --onlyvisible --pid "$runner" --name '^Quorvex$' | head -n 1)
app_height=$(xwininfo -id "$app" | awk '/Height:/ {print $2}')
tx=$zx
ty=$((zy + app_height - inner))

"$build/drag_source" "$work/dropped.mp4" >/dev/null 2>&1 &
source=$!
win=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$source" --name '^drag-source$' | head -n 1)
xdotool windowmove "$win" 1250 200
sleep 0.5
xdotool mousemove 1350 300 mousedown 1
for step in $(seq 1 20); do
  xdotool mousemove $((1350 + (tx - 1350) * step / 20)) $((300 + (ty - 300) * step / 20))
  sleep 0.05
done
xdotool mousemove "$tx" "$ty"
sleep 0.3
xdotool mouseup 1
sleep 0.5
kill "$source" 2>/dev/null

finish_scenario
status=$?
result="$work/out/dropped-captioned.mp4"
# The dropped file's own frame rate and sound rate: the host read the file itself.
streams=$(ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate,sample_rate \
  -of csv=p=0 "$result" 2>/dev/null | tr '\n' ' ')
echo "video_export_drop: $streams"
[[ $streams == "h264,360,640,25/1 aac,44100,0/0 " ]] || { echo "FAILED: unexpected output: $streams"; exit 1; }
exit $status
