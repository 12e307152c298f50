#!/usr/bin/env bash
# Timed captions burnt in, the user's way through the real binary with GTK's own dialogs, by
# keyboard and mouse (xdotool): pick a 4 s clip in the open dialog, File → Import Subtitles…
# (Ctrl+I) with an SRT of three cues, Ctrl+Shift+E and the save dialog; then every frame of the
# MP4 one before, at and one after each cue's start and end has the bar or lacks it, by the
# luma of the bar's rows (ffmpeg), and the frames keep the source's times. With QUORVEX_SHOT_DIR
# set, a screenshot after the import is kept there as video_export_timed.png.
#   video_export_timed.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
app=$1
source "$(cd "$(dirname "$0")" && pwd)/x_windows.bash"
work=$(mktemp -d)
cd "$work" || exit 1  # the dialogs open here when they have no better place
pid=
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# A flat grey 360 × 640 picture at 30 fps: frame n is shown at n/30 s, and any bar shows in the
# rows' luma at once.
mkdir -p "$work/home" "$work/out"
clip="$work/home/talk.mp4"
ffmpeg -v error -y -f lavfi -i color=c=0x909090:size=360x640:rate=30 -t 4 -c:v libx264 \
  -preset ultrafast -pix_fmt yuv420p -an "$clip" || { echo "video_export_timed: ffmpeg failed"; exit 1; }
# Three cues with gaps between them; cue k covers frames [start, end): 15–29, 45–59, 75–89.
srt="$work/home/talk.srt"
printf '1\r\n00:00:00,500 --> 00:00:01,000\r\nfirst\r\n\r\n2\r\n00:00:01,500 --> 00:00:02,000\r\nsecond\r\n\r\n3\r\n00:00:02,500 --> 00:00:03,000\r\nthird\r\n' >"$srt"

# Types a full path into GTK's open dialog and confirms it.
open_path() { # dialog path
  keys_to "$1"
  show_location "$1"
  xdotool type --delay 20 "$2"
  sleep 0.5  # GTK 3's chooser completes the path while it is typed
  xdotool key Return
}

HOME="$work/home" "$app" >/dev/null 2>>"$work/app.log" &
pid=$!
main=$(wait_window "$pid" '^Quorvex$' 30)
[[ -n "$main" ]] || { echo "FAILED: no main window"; exit 1; }
sleep 2

# 1. Pick the clip through the drop zone.
eval "$(xdotool getwindowgeometry --shell "$main")"
dialog=
for _ in $(seq 20); do
  xdotool mousemove $((X + 170)) $((Y + 150)) click 1
  dialog=$(other_window 3) && break
done
if [[ -n "$dialog" ]]; then open_path "$dialog" "$clip"; else fail "no open dialog for the clip"; fi
sleep 2

# 2. Ctrl+I: the open dialog again, for the subtitles.
dialog=
for _ in $(seq 10); do
  keys_to "$main" ctrl+i
  dialog=$(other_window 3) && break
done
if [[ -n "$dialog" ]]; then open_path "$dialog" "$srt"; else fail "no open dialog after Ctrl+I"; fi
sleep 2
[[ -n "${QUORVEX_SHOT_DIR:-}" ]] && import -window root "$QUORVEX_SHOT_DIR/video_export_timed.png"

# 3. Ctrl+Shift+E, the save dialog, a path typed over the proposed name.
dialog=
for _ in $(seq 20); do
  keys_to "$main" ctrl+shift+e
  dialog=$(other_window 2) && break
done
result="$work/out/talk-captioned.mp4"
if [[ -n "$dialog" ]]; then
  keys_to "$dialog" ctrl+a
  xdotool type --delay 20 "$result"
  sleep 0.5
  xdotool key Return
else
  fail "no save dialog after Ctrl+Shift+E"
fi
for _ in $(seq 900); do
  [[ -s "$result" ]] && break
  sleep 0.1
done

# 4. The frames. At width 360 a one-line bar at 85 % of 640 covers rows 522 to 566; its left
#    end (columns 0–40, rows 530–560) holds no text.
if [[ -s "$result" ]]; then
  means=$(ffmpeg -v error -i "$result" -vf "crop=40:30:0:530,format=gray,scale=1:1:flags=area" \
    -f rawvideo -pix_fmt gray - | od -An -tu1 -v | tr -s ' ' '\n' | grep -v '^$')
  mapfile -t luma <<<"$means"
  (( ${#luma[@]} == 120 )) || fail "${#luma[@]} frames, not 120"
  # (ffprobe puts empty lines and a trailing comma among the times: only the numbers count.)
  times=$(ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 "$result" |
    tr -d ',' | grep -E '^[0-9]' |
    awk '{ d = $1 - n / 30; n++; if (d < -0.0005 || d > 0.0005) bad++ } END { print (n == 120 ? bad + 0 : "all") }')
  [[ $times == 0 ]] || fail "$times frames moved from n/30 s"
  plain=${luma[5]}
  echo "video_export_timed: luma without the bar $plain, frames:" "${luma[@]:10:85}"
  for cue in "15 30" "45 60" "75 90"; do
    read -r start end <<<"$cue"
    for n in $((start - 1)) $start $((start + 1)) $((end - 2)) $((end - 1)) $end $((end + 1)); do
      shown=$(( n >= start && n < end ))
      value=${luma[$n]:-0}
      if (( shown )); then
        (( value < plain * 75 / 100 )) || fail "frame $n ($(awk -v n=$n 'BEGIN { printf "%.3f", n / 30 }') s) lacks the bar (luma $value, $plain without)"
      else
        (( value > plain - 4 && value < plain + 4 )) || fail "frame $n ($(awk -v n=$n 'BEGIN { printf "%.3f", n / 30 }') s) has a bar (luma $value, $plain without)"
      fi
    done
  done
else
  fail "no exported video"
fi
sleep 1
keys_to "$main" ctrl+q
# The imported captions are unsaved work: Ctrl+Q asks first; Don't Save (Alt+D) lets the app end.
if question=$(wait_window "$pid" '^Save changes to “Untitled”\?$' 20); then
  keys_to "$question" alt+d
else
  fail "Ctrl+Q with unsaved captions did not ask to save them"
fi
wait "$pid"
status=$?
[[ $status == 0 ]] || fail "the app ended with $status, not 0 (a CRITICAL ends it with SIGABRT: 134)"
((failed == 0)) || grep -E 'CRITICAL|WARNING|ERROR' "$work/app.log"
exit $failed
