# Shared by the window tests that drive the real page from outside: source it, then
#   start_scenario SCENARIO.js   runs quorvex-e2e on it in the background ($runner, output in $out)
#   wait_for_log TEXT            waits up to 30 s for a "log: TEXT..." line of the scenario
#   finish_scenario              waits for the scenario, prints its output, returns its status
# The scenario's own t.log lines are how it tells this side where it stands.
out=$(mktemp)
runner=
trap 'kill $runner 2>/dev/null; rm -f "$out"' EXIT

start_scenario() {
  "$build/quorvex-e2e" "$1" >"$out" 2>/dev/null &
  runner=$!
}

wait_for_log() {
  for _ in $(seq 300); do
    grep -q "^log: $1" "$out" && return 0
    kill -0 "$runner" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

finish_scenario() {
  wait "$runner"
  local status=$?
  cat "$out"
  return $status
}

# window_named PID TITLE [SECONDS]: prints the id of the visible window of PID whose title is
# exactly TITLE, waiting up to SECONDS (default 20); fails when none comes. (A name search alone
# can also report the app's main window while one of its dialogs is up.)
window_named() {
  local pid=$1 title=$2 tries=$(( ${3:-20} * 10 )) id
  for _ in $(seq "$tries"); do
    for id in $(xdotool search --onlyvisible --pid "$pid" --name "" 2>/dev/null); do
      if [[ "$(xdotool getwindowname "$id" 2>/dev/null)" == "$title" ]]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# window_gone ID [SECONDS]: waits for the window to be unmapped or destroyed.
window_gone() {
  for _ in $(seq $(( ${2:-10} * 10 ))); do
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
    sleep 0.1
  done
  return 1
}
