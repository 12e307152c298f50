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
trap 'kill $runner $drag_pid 2>/dev/null; rm -rf "$work" "$out" "$err"' EXIT

ffmpeg -v error -y -f lavfi -i testsrc2=size=360x640:rate=25 -f lavfi -i sine=sample_rate=44100 \
  -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$work/dropped.mp4" ||
  { echo "video_export_drop: ffmpeg failed"; exit 1; }
mkdir "$work/out"
{ printf 'const OUT = "%s";\n' "$work/out"; cat "$here/video_export_drop_scenario.js"; } >"$work/scenario.js"
# Room for a drag made again on a loaded machine.
"${QUORVEX_E2E:-$build/quorvex-e2e}" "$work/scenario.js" >"$out" 2>>"$err" &
runner=$!

count() { grep -c "^log: $1" "$out"; }
# more_logs TEXT COUNT SECONDS: waits for more than COUNT "log: TEXT" lines.
more_logs() {
  for _ in $(seq $(( $3 * 10 ))); do
    (( $(count "$1") > $2 )) && return 0
    kill -0 "$runner" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

drop_target || exit 1
for attempt in 1 2 3; do
  drag_file "$work/dropped.mp4"
  arrived=0
  more_logs dropped 0 15 && arrived=1
  end_drag
  (( arrived )) && break
  echo "video_export_drop: drag $attempt did not reach the page"
done

# The keys, as a user presses them; again if the item was not yet on when they came.
# The title ends in the product's name; before it the project's name and the unsaved mark
# ("Untitled • Quorvex" once the drop is in).
app=$(xdotool search --all --onlyvisible --pid "$runner" --name 'Quorvex$' | head -n 1)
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
