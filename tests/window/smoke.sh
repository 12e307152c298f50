#!/usr/bin/env bash
# Smoke test of the real binary: one window titled "Quorvex" whose content (the web view, under
# the menu bar) is 1100 x 750, shows the rendered page, and cannot shrink below 800 x 500; closing
# it ends the process with 0, and so do Ctrl+W and Ctrl+Q; nothing CRITICAL is logged. The content size itself is checked from inside the page
# by the E2E scenario window_content.js.
#   smoke.sh QUORVEX_BINARY BUILD_DIR   (inside an X display)
# X only: xdotool drives the window here, and it cannot drive a Wayland compositor.
set -uo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
source "$here/x_windows.bash"

start_app() {
  "$app" >>"$log" 2>&1 &
  pid=$!
  # By pid too: the window of a process that just ended can linger for a moment.
  wid=$(wait_window "$pid" '^Quorvex$' 30)
  [[ -n "$wid" ]] || { fail "no window titled Quorvex appeared"; kill "$pid" 2>/dev/null; return 1; }
}

# Waits up to 10 s for the app to exit and checks its status.
expect_exit() {
  local how=$1
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$how did not end the process"
    kill -9 "$pid"
  fi
  wait "$pid"
  local status=$?
  [[ $status == 0 ]] || fail "$how ended the process with $status, not 0"
}

# Sets width and height to the window's size once it is `want` ("W H", or "any"), within 10 s.
size_of() {
  local want=$1 geometry
  for _ in $(seq 100); do
    geometry=$(xwininfo -id "$wid")
    width=$(awk '/Width:/ {print $2}' <<<"$geometry")
    height=$(awk '/Height:/ {print $2}' <<<"$geometry")
    [[ $want == any || "$width $height" == "$want" ]] && return 0
    sleep 0.1
  done
}

# The number of colours in the window's content below the menu bar: one while the web view is
# still blank, many once the page's text and controls are drawn.
content_colours() {
  import -window "$wid" -crop "1100x750+0+$1" +repage png:- 2>/dev/null | identify -format '%k' - 2>/dev/null
}

# Waits up to 30 s for the page to be drawn below a menu bar `$1` pixels high.
wait_rendered() {
  colours=0
  for _ in $(seq 150); do
    colours=$(content_colours "$1")
    (( ${colours:-0} > 50 )) && return 0
    sleep 0.2
  done
  return 1
}

# 1. One window, its size, the rendered page and its minimum size; then the close button.
if start_app; then
  size_of any
  for _ in $(seq 100); do
    (( height >= 750 )) && break
    sleep 0.1
    size_of any
  done
  count=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
  [[ $count == 1 ]] || fail "expected one visible window, found $count"
  (( width == 1100 && height >= 750 && height < 800 )) ||
    fail "window is $width x $height, not 1100 x (750 + menu bar)"
  wait_rendered $((height - 750)) || fail "the page never rendered: $colours colours in the web view"
  echo "the web view shows $colours colours"
  menubar=$((height - 750))
  hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
  grep -q "minimum size: 800 by $((500 + menubar))" <<<"$hints" ||
    fail "minimum size hint is not 800 x (500 + menu bar): $hints"
  # A resize below the minimum is refused by the window itself.
  xdotool windowsize "$wid" 400 300
  size_of "800 $((500 + menubar))"
  (( width == 800 && height == 500 + menubar )) || fail "window shrank to $width x $height"
  python3 "$here/wm_delete.py" "$wid"
  expect_exit "the close button"
fi

# 2. The menu's key equivalents, with the focus inside the page.
for chord in ctrl+w ctrl+q; do
  if start_app; then
    size_of any
    wait_rendered $((height > 750 ? height - 750 : 0)) || fail "the page never rendered before $chord"
    xdotool mousemove --window "$wid" 550 400 click 1
    # Through the focused window (the click put the focus there): an event sent to the window
    # itself would outlive it, since the chord closes it.
    xdotool key "$chord"
    expect_exit "$chord"
  fi
done

if grep -q CRITICAL "$log"; then
  grep CRITICAL "$log" | head -n 5
  fail "the app logged CRITICAL lines"
fi
if (( failures == 0 )); then echo "smoke: 3 passed, 0 failed"; else echo "smoke: failed"; fi
exit $(( failures > 0 ))
