# Sourced by the window tests that look for windows with xdotool.
#   wait_window PID NAME_REGEX [SECONDS]   prints the first visible window of PID whose name
#                                          matches, waiting up to SECONDS (default 30)
#   show_location WINDOW                   Ctrl+L in a file dialog, once it has drawn its field
#   other_window [SECONDS]                 a window of $pid other than $main, when one shows
#   keys_to WINDOW [KEYS...]               focuses WINDOW (there is no window manager), then keys
# xdotool's own `search --sync` gives up with BadWindow when a window it is looking at goes away
# during the search, as a starting app's short-lived windows do; each search here may fail that
# way and the next one looks again.
wait_window() {
  local pid=$1 name=$2 deadline=$((SECONDS + ${3:-30})) found
  while ((SECONDS < deadline)); do
    found=$(xdotool search --all --onlyvisible --pid "$pid" --name "$name" 2>/dev/null | head -n 1)
    [[ -n $found ]] && { echo "$found"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A digest of what WINDOW shows now.
window_picture() { import -window "$1" -depth 8 rgb:- 2>/dev/null | md5sum; }

# Waits up to 10 s for WINDOW to show the same picture twice in a row.
window_still() {
  local window=$1 before now
  before=$(window_picture "$window")
  for _ in $(seq 50); do
    sleep 0.2
    now=$(window_picture "$window")
    [[ $now == "$before" ]] && return 0
    before=$now
  done
  return 1
}

# show_location WINDOW: Ctrl+L in the file dialog WINDOW, let go only once the dialog has drawn
# the location field it shows. GTK 3 hands any key event that comes before then, the release of
# these very keys too, to the field while it is not yet realized: the key is lost and GTK logs a
# CRITICAL. The keys are held for as long as the dialog takes to draw, so the display must not
# repeat them (under_x.sh starts Xvfb with auto-repeat off): a second Ctrl+L hides the field.
show_location() {
  local window=$1 before
  window_still "$window"
  before=$(window_picture "$window")
  xdotool keydown ctrl+l
  for _ in $(seq 100); do
    [[ $(window_picture "$window") != "$before" ]] && break
    sleep 0.1
  done
  window_still "$window"
  xdotool keyup ctrl+l
}

# A visible window of the app ($pid) other than its main one ($main), waiting up to $1 s
# (default 20).
other_window() {
  for _ in $(seq $((${1:-20} * 10))); do
    for w in $(xdotool search --onlyvisible --pid "$pid" --name '.+' 2>/dev/null); do
      [[ $w == "$main" ]] || { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# There is no window manager: focus a window directly, then type into it.
keys_to() { # window keys...
  local window=$1
  shift
  # A window that has just appeared takes the focus only once GTK has finished mapping it.
  sleep 1
  xdotool windowfocus "$window" 2>/dev/null
  sleep 0.5
  (($#)) && xdotool key "$@"
}
