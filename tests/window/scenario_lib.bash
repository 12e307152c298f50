# Shared by the window tests that drive the real page from outside: source it, then
#   start_scenario SCENARIO.js   runs quorvex-e2e on it in the background ($runner, output in $out)
#   wait_for_log TEXT [SECONDS]  waits up to 30 s (or SECONDS) for a "log: TEXT..." line of the
#                                scenario
#   finish_scenario              waits for the scenario, prints its output, returns its status
#   runner_alive                 ends the test at once when the runner has ended early
#   drop_target                  where the drop zone the scenario logged is on the screen
#   to_screen X Y INNER          where a point of the page is on the screen
#   dialog TITLE                 waits for the runner's window TITLE and gives it the keyboard
#                                ($id; the script's `fail` says when none comes)
#   drag_file FILE / end_drag    a real drag of FILE from drag_source onto that place
# The scenario's own t.log lines are how it tells this side where it stands. The E2E runner is
# $QUORVEX_E2E when set (the runner of the backend under test), else BUILD_DIR/quorvex-e2e.
source "$(dirname "${BASH_SOURCE[0]}")/x_windows.bash"
out=$(mktemp)
# The runner's standard error: what GLib, GTK and WebKit logged, shown when the test fails.
err=$(mktemp)
runner=
drag_pid=
trap 'kill $runner $drag_pid 2>/dev/null; rm -f "$out" "$err"' EXIT

start_scenario() {
  "${QUORVEX_E2E:-$build/quorvex-e2e}" "$1" >"$out" 2>>"$err" &
  runner=$!
}

wait_for_log() { # TEXT [SECONDS]
  for _ in $(seq $(( ${2:-30} * 10 ))); do
    grep -q "^log: $1" "$out" && return 0
    kill -0 "$runner" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# runner_alive: returns while the scenario's runner lives; once it has ended (a CRITICAL ends it
# with SIGABRT, status 134), prints its output and status and ends the test, so that no step
# waits out its time for an app that is gone.
runner_alive() {
  kill -0 "$runner" 2>/dev/null && return 0
  wait "$runner"
  local status=$?
  cat "$out"
  grep -E 'CRITICAL|WARNING|ERROR' "$err"
  echo "FAILED: the app ended early, with status $status"
  exit 1
}

finish_scenario() {
  wait "$runner"
  local status=$?
  cat "$out"
  ((status == 0)) || grep -E 'CRITICAL|WARNING|ERROR' "$err"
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

# drop_target: waits for the scenario's "log: dropzone X Y INNER_HEIGHT" line (the drop zone's
# centre in page coordinates and the viewport's height) and sets tx and ty to that point on the
# screen. The web view fills the window under the menu bar; the window sits at 0,0 (no window
# manager).
drop_target() {
  wait_for_log dropzone
  local zx zy inner
  read -r _ _ zx zy inner < <(grep '^log: dropzone' "$out")
  [[ -n "${zx:-}" ]] || { cat "$out"; echo "the scenario never logged its drop zone"; return 1; }
  to_screen "$zx" "$zy" "$inner"
  tx=$sx
  ty=$sy
}

dialog() {
  id=$(window_named "$runner" "$1") || { fail "no dialog titled $1"; return 1; }
  xdotool windowfocus --sync "$id" 2>/dev/null
  sleep 0.5
}

# to_screen X Y INNER: where a point of the page (X, Y in a view INNER high) is on the screen, in
# $sx and $sy. The web view fills the window under the menu bar; the window sits at 0,0 (no
# window manager).
to_screen() {
  local app app_height
  # (The title ends in the product's name; unsaved work puts the project's name before it.)
  app=$(xdotool search --all --onlyvisible --pid "$runner" --name 'Quorvex$' | head -n 1)
  app_height=$(xwininfo -id "$app" | awk '/Height:/ {print $2}')
  sx=$1
  sy=$(($2 + app_height - $3))
}

# drag_file FILE: drag_source offers FILE in a window beside the app; the mouse drags it from
# there onto tx,ty in small steps (as a hand would, so that both sides see the motion) and lets
# go. The source stays up to hand over the data until end_drag.
drag_file() {
  "$build/drag_source" "$1" >/dev/null 2>&1 &
  drag_pid=$!
  local win step
  win=$(wait_window "$drag_pid" '^drag-source$' 20)
  xdotool windowmove "$win" 1250 200
  sleep 0.5
  xdotool mousemove 1350 300 mousedown 1
  for step in $(seq 1 20); do
    xdotool mousemove $((1350 + (tx - 1350) * step / 20)) $((300 + (ty - 300) * step / 20))
    sleep 0.05
  done
  xdotool mousemove "$tx" "$ty"
  sleep 0.3
  xdotool mouseup 1
}

end_drag() {
  kill "$drag_pid" 2>/dev/null
  wait "$drag_pid" 2>/dev/null
  drag_pid=
}

# decoder_of PID [SECONDS]: prints the pid of a confined decoder helper (quorvex-decoder, inside
# its sandbox or not, its seccomp filter in place) among the descendants of PID, waiting up to
# SECONDS (default 30) for one.
decoder_of() {
  local root=$1 tries=$(( ${2:-30} * 10 )) pid queue children
  for _ in $(seq "$tries"); do
    queue=("$root")
    while (( ${#queue[@]} )); do
      pid=${queue[0]}
      queue=("${queue[@]:1}")
      if [[ $pid != "$root" && "$(cat "/proc/$pid/comm" 2>/dev/null)" == quorvex-decoder ]] &&
         grep -q "^Seccomp:[[:space:]]*2" "/proc/$pid/status" 2>/dev/null; then
        echo "$pid"
        return 0
      fi
      children=$(cat /proc/"$pid"/task/*/children 2>/dev/null)
      queue+=($children)
    done
    sleep 0.1
  done
  return 1
}
