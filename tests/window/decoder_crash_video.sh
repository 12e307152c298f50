#!/usr/bin/env bash
# A decoder helper that crashes during a video export costs the user one message: the helper is
# held (confined, before it reads the clip), sent SIGSEGV from outside, and the window shows
# its error window, leaves no file, and still exports a PNG afterwards. Once in bubblewrap's
# sandbox, once in the fallback without it (QUORVEX_BWRAP empty).
#   decoder_crash_video.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
set -uo pipefail
build=$2
e2e=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/scenario_lib.bash"
trap 'kill $runner 2>/dev/null; rm -rf "$work" "$out" "$err"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
export QUORVEX_DECODER_HOLD=video

for mode in sandbox fallback; do
  if [[ $mode == fallback ]]; then export QUORVEX_BWRAP=; else unset QUORVEX_BWRAP; fi
  mkdir -p "$work/$mode"
  { printf 'const CLIP = "%s", PICTURE = "%s", OUT = "%s";\n' "$e2e/fixtures/clip.mp4" \
      "$e2e/fixtures/picture_640x480.png" "$work/$mode"
    cat "$here/decoder_crash_video_scenario.js"; } >"$work/scenario.js"
  : >"$err"
  start_scenario "$work/scenario.js"
  if wait_for_log "export asked" && helper=$(decoder_of "$runner"); then
    grep -E "NoNewPrivs|Seccomp:" "/proc/$helper/status" | tr '\n' ' '
    echo "($mode: the helper $helper, signalled)"
    kill -SEGV "$helper"
    error_window=
    for _ in $(seq 600); do
      error_window=$(xdotool search --onlyvisible --name '^Export Failed$' 2>/dev/null | head -n 1)
      [[ -n "$error_window" ]] && break
      sleep 0.1
    done
    if [[ -n "$error_window" ]]; then
      [[ -n "${QUORVEX_SHOT_DIR:-}" ]] && import -window root "$QUORVEX_SHOT_DIR/decoder-crash-$mode.png"
      # Its Close button fills the bottom of the window, as a user clicks it (no window
      # manager here to give it the keyboard).
      eval "$(xdotool getwindowgeometry --shell "$error_window")"
      xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 12)) click 1
      window_gone "$error_window" || fail "$mode: the error window stayed"
      # The page under it answers keys again.
      app=$(xdotool search --onlyvisible --pid "$runner" --name 'Quorvex$' | head -n 1)
      for _ in $(seq 20); do
        xdotool windowfocus --sync "$app" key F8 2>/dev/null
        wait_for_log resumed 2 && break
      done
    else
      fail "$mode: no error window after the helper crashed"
    fi
  else
    fail "$mode: no helper came for the export"
  fi
  finish_scenario || fail "$mode: the scenario failed"
  grep -q "video job failed: the helper ended by signal 11" "$err" ||
    fail "$mode: the host did not log the crash: $(grep Quorvex "$err")"
  [[ -e "$work/$mode/crashed.mp4" ]] && fail "$mode: the crashed export left its file"
  leftovers=$(find "$work/$mode" -name '.quorvex-*' | wc -l)
  (( leftovers == 0 )) || fail "$mode: temporary files left behind: $(ls -A "$work/$mode")"
  [[ -s "$work/$mode/after.png" ]] || fail "$mode: no PNG exported after the crash"
done
exit $failed
