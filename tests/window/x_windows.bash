# Sourced by the window tests that look for windows with xdotool.
#   wait_window PID NAME_REGEX [SECONDS]   prints the first visible window of PID whose name
#                                          matches, waiting up to SECONDS (default 30)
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
