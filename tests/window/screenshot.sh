#!/usr/bin/env bash
# The product opened with a picture on its command line, as "Open With" or a terminal starts it:
# the picture shows in the preview under the caption bar. The window's picture is kept as
# BUILD_DIR/screenshots/editor.png, the screenshot of the AppStream metainfo
# (packaging/screenshots/editor.png is a copy of it).
#   screenshot.sh QUORVEX_BINARY BUILD_DIR E2E_DIR   (inside an X display)
# X only: xdotool finds and closes the window, and it cannot drive a Wayland compositor.
set -uo pipefail
app=$1 build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scenario_lib.bash"
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT

# A warm evening-sky gradient, portrait, like a phone picture.
convert -size 1080x1440 gradient:'#ffb347-#5d2e8c' -quality 92 "$work/evening.jpg"
"$app" "$work/evening.jpg" >"$work/app.log" 2>&1 &
pid=$!
if ! win=$(window_named "$pid" Quorvex 30); then
  # What the app said, and whether it is still there: a window that never came has a reason.
  echo "screenshot: no window"
  kill -0 "$pid" 2>/dev/null && echo "screenshot: the app is still running" ||
    { wait "$pid"; echo "screenshot: the app ended with status $?"; }
  cat "$work/app.log"
  exit 1
fi

# The preview's middle is the picture's middle: a mix of the two colours, neither white nor
# the empty preview's checkerboard grey. Wait for it (the page loads, then the picture).
shot="$work/shot.png"
for _ in $(seq 40); do
  import -window "$win" "$shot" 2>/dev/null
  read -r width height < <(identify -format '%w %h\n' "$shot" 2>/dev/null)
  if [[ -n ${width:-} ]]; then
    # The preview fills the right part of the window; sample its centre column above the
    # caption bar, which sits at mid-height.
    pixel=$(convert "$shot" -crop "1x1+$(( width * 72 / 100 ))+$(( height * 30 / 100 ))" -depth 8 txt:- | tail -n 1)
    rgb=$(grep -o 'srgb([0-9,]*)' <<<"$pixel" | tr -dc '0-9,')
    IFS=, read -r r g b <<<"$rgb"
    # A third of the way down the gradient: red high, green middling, blue between.
    if (( r > 150 && g > 90 && g < 200 && b > 50 && b < 150 )); then
      mkdir -p "$build/screenshots"
      cp "$shot" "$build/screenshots/editor.png"
      echo "screenshot: the picture shows ($rgb at the preview's centre), ${width}x${height}"
      python3 "$here/wm_delete.py" "$win"
      exit 0
    fi
  fi
  sleep 0.5
done
echo "FAILED: the opened picture did not show in the preview (last centre pixel: ${rgb:-none})"
cp "$shot" "$build/screenshots-failed.png" 2>/dev/null
exit 1
