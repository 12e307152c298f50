#!/usr/bin/env bash
# A user's way through the video export in the real binary with GTK's own dialogs, by keyboard
# and mouse (xdotool): Ctrl+Shift+E does nothing without a video; pick a video in the open
# dialog; Ctrl+Shift+E; the save dialog proposes "<name>-captioned.mp4"; confirm a path; the
# progress window shows; the MP4 appears with its sound. With QUORVEX_SHOT_DIR set, a screenshot
# of the progress window is kept there as video_export_progress.png.
#   video_export_menu.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
app=$1
source "$(cd "$(dirname "$0")" && pwd)/x_windows.bash"
work=$(mktemp -d)
cd "$work" || exit 1  # the dialogs open here when they have no better place
pid=
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Long enough (8 s of 720 × 1280) for the progress window to be seen.
mkdir -p "$work/home" "$work/out"
clip="$work/home/walk.mp4"
ffmpeg -v error -y -f lavfi -i testsrc2=size=720x1280:rate=30 -f lavfi \
  -i sine=frequency=440:sample_rate=48000 -t 8 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac "$clip" || { echo "video_export_menu: ffmpeg failed"; exit 1; }

HOME="$work/home" "$app" >/dev/null 2>>"$work/app.log" &
pid=$!
main=$(wait_window "$pid" '^Quorvex$' 30)
[[ -n "$main" ]] || { echo "FAILED: no main window"; exit 1; }

# 1. Without a video the item is off: no dialog comes.
sleep 2
keys_to "$main" ctrl+shift+e
sleep 2
[[ $(xdotool search --onlyvisible --pid "$pid" | wc -l) == 1 ]] || fail "Ctrl+Shift+E did something without a video"

# 2. Pick the video: click the drop zone (again until the page has drawn it and the dialog
#    comes), type the path into GTK's open dialog.
eval "$(xdotool getwindowgeometry --shell "$main")"
dialog=
for _ in $(seq 20); do
  xdotool mousemove $((X + 170)) $((Y + 150)) click 1
  dialog=$(other_window 3) && break
done
if [[ -n "$dialog" ]]; then
  keys_to "$dialog"
  show_location "$dialog"
  xdotool type --delay 20 "$clip"
  sleep 0.5  # GTK 3's chooser completes the path while it is typed
  xdotool key Return
else
  fail "no open dialog after a click on the drop zone"
fi

# 3. Ctrl+Shift+E, pressed again as an impatient user would until the save dialog comes (the
#    item turns on once the page has handed the picked video over): a press that comes while
#    the first is still preparing its layer starts nothing (the item is inert until the export
#    has ended), so no second save dialog follows the export. The name proposed; a full path
#    typed over it.
dialog=
for _ in $(seq 20); do
  sleep 1
  keys_to "$main" ctrl+shift+e
  dialog=$(other_window 2) && break
done
if [[ -n "$dialog" ]]; then
  name=$(xdotool getwindowname "$dialog")
  echo "video_export_menu: save dialog \"$name\""
  [[ -n "${QUORVEX_SHOT_DIR:-}" ]] && import -window root "$QUORVEX_SHOT_DIR/video_export_save.png"
  keys_to "$dialog" ctrl+a
  xdotool type --delay 20 "$work/out/walk-captioned.mp4"
  sleep 0.5
  xdotool key Return
else
  fail "no save dialog after Ctrl+Shift+E with a video chosen"
fi

# 4. The progress window, then the file.
progress=$(wait_window "$pid" '^Exporting Video$' 20)
if [[ -n "$progress" ]]; then
  sleep 2
  [[ -n "${QUORVEX_SHOT_DIR:-}" ]] && import -window root "$QUORVEX_SHOT_DIR/video_export_progress.png"
else
  fail "no progress window"
fi
for _ in $(seq 900); do
  [[ -s "$work/out/walk-captioned.mp4" ]] && break
  sleep 0.1
done
result="$work/out/walk-captioned.mp4"
if [[ -s "$result" ]]; then
  streams=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$result" | tr '\n' ' ')
  echo "video_export_menu: $streams"
  [[ $streams == "h264,720,1280 aac "* ]] || fail "unexpected streams: $streams"
else
  fail "no exported video"
fi
sleep 1
[[ -z $(xdotool search --onlyvisible --name '^Exporting Video$' 2>/dev/null) ]] || fail "the progress window stayed"
windows=$(xdotool search --onlyvisible --pid "$pid" --name '.+' 2>/dev/null | wc -l)
[[ $windows == 1 ]] || fail "$windows windows after the export, not the main one alone (a second save dialog?)"
# The chosen video is unsaved work: Ctrl+Q asks first; Don't Save (Alt+D) lets the app end.
keys_to "$main" ctrl+q
if question=$(wait_window "$pid" '^Save changes to “Untitled”\?$' 20); then
  keys_to "$question" alt+d
else
  fail "Ctrl+Q with a video chosen did not ask to save it"
fi
wait "$pid"
status=$?
[[ $status == 0 ]] || fail "the app ended with $status, not 0 (a CRITICAL ends it with SIGABRT: 134)"
((failed == 0)) || grep -E 'CRITICAL|WARNING|ERROR' "$work/app.log"
exit $failed
