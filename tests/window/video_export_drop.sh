#!/usr/bin/env bash
# A video dropped from another application (drag_source, xdotool) and exported with the menu's
# keys, Ctrl+Shift+E: the host burns the captions into the file that was dropped, not the page's
# copy, which is checked here with ffprobe (the file's own frame rate and sound rate).
# The drag waits for the page's own state rather than for fixed times: after the release it
# waits for the page to show the file, and a drag that never reached the page (on a loaded
# machine the source can miss the press) is made again.
#   video_export_drop.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: xdotool drives the window here, and it cannot drive a Wayland compositor.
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
"$build/quorvex-e2e" --time-limit 170 "$work/scenario.js" >"$out" 2>/dev/null &
runner=$!
wait_for_log dropzone
read -r _ _ zx zy inner < <(grep '^log: dropzone' "$out")
[[ -n "${zx:-}" ]] || { cat "$out"; echo "video_export_drop: the scenario never started"; exit 1; }
app=$(xdotool search --all --onlyvisible --pid "$runner" --name '^Quorvex$' | head -n 1)
app_height=$(xwininfo -id "$app" | awk '/Height:/ {print $2}')
# The web view fills the window under the menu bar; the window sits at 0,0 (no window manager).
tx=$zx
ty=$((zy + app_height - inner))

count() { grep -c "^log: $1" "$out"; }
# Waits up to SECONDS for more than COUNT "log: TEXT" lines.
more_logs() { # text count seconds
  for _ in $(seq $(( $3 * 10 ))); do
    (( $(count "$1") > $2 )) && return 0
    kill -0 "$runner" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

drag_once() {
  "$build/drag_source" "$work/dropped.mp4" >/dev/null 2>&1 &
  source=$!
  local win
  win=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$source" --name '^drag-source$' | head -n 1)
  [[ -n "$win" ]] || return 1
  timeout 5 xdotool windowmove --sync "$win" 1250 200
  xdotool mousemove 1350 300
  sleep 0.2
  xdotool mousedown 1
  # Past GTK's drag threshold inside the source first, then across to the zone.
  for step in 1 2 3 4 5; do
    xdotool mousemove $((1350 - 3 * step)) 300
    sleep 0.1
  done
  for step in $(seq 1 20); do
    xdotool mousemove $((1335 + (tx - 1335) * step / 20)) $((300 + (ty - 300) * step / 20))
    sleep 0.05
  done
  # Hold the file over the zone a moment, stirring it a pixel, then let go and wait for the page
  # to show the file.
  for i in 1 2 3 4 5; do
    xdotool mousemove $((tx + i % 2)) "$ty"
    sleep 0.1
  done
  xdotool mouseup 1
  local status=1
  more_logs dropped 0 15 && status=0
  kill "$source" 2>/dev/null
  wait "$source" 2>/dev/null
  source=
  return $status
}

for attempt in 1 2 3; do
  drag_once && break
  echo "video_export_drop: drag $attempt did not reach the page"
done

# The keys, as a user presses them; again if the item was not yet on when they came.
if wait_for_log "press the keys"; then
  for attempt in 1 2 3 4 5; do
    xdotool windowfocus "$app" 2>/dev/null
    sleep 0.3
    xdotool key ctrl+shift+e
    more_logs "export asked" 0 5 && break
  done
fi


finish_scenario
status=$?
result="$work/out/dropped-captioned.mp4"
# The dropped file's own frame rate and sound rate: the host read the file itself.
streams=$(ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate,sample_rate \
  -of csv=p=0 "$result" 2>/dev/null | tr '\n' ' ')
echo "video_export_drop: $streams"
[[ $streams == "h264,360,640,25/1 aac,44100,0/0 " ]] || { echo "FAILED: unexpected output: $streams"; exit 1; }
exit $status
