#!/usr/bin/env bash
# Idle memory of a build's app: starts the binary on an empty editor, waits until its web
# process is up and the page has had time to settle, and prints the proportional set size (PSS,
# shared pages split among their users) of the app and of each of its web processes, and their
# sum, in MiB. Prints figures; never fails on a slow or busy machine.
#   tests/under_x.sh bash bench/idle_memory.sh build/test/quorvex [SETTLE_SECONDS] [RUNS]
# (under_x.sh gives the run an X display and a fresh HOME of its own.)
set -uo pipefail
app=$1
settle=${2:-8}
runs=${3:-3}

pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# Every process below $1 (the web processes are the app's children or grandchildren).
descendants() {
  local pid
  for pid in $(ps -o pid= --ppid "$1"); do
    echo "$pid"
    descendants "$pid"
  done
}

totals=()
for run in $(seq "$runs"); do
  "$app" >/dev/null 2>&1 &
  main=$!
  for _ in $(seq 200); do
    descendants "$main" | xargs -r ps -o comm= -p 2>/dev/null | grep -q WebKitWebProcess && break
    sleep 0.1
  done
  sleep "$settle"
  total=0
  line="run $run:"
  for pid in $main $(descendants "$main"); do
    name=$(ps -o comm= -p "$pid" 2>/dev/null) || continue
    kib=$(pss_kib "$pid")
    [[ -n $kib && $kib != 0 ]] || continue
    total=$((total + kib))
    line+=" $name $((kib / 1024))"
  done
  echo "$line MiB; total $((total / 1024)) MiB"
  totals+=("$total")
  kill "$main" 2>/dev/null
  wait "$main" 2>/dev/null
  sleep 1
done
sorted=$(printf '%s\n' "${totals[@]}" | sort -n)
median=$(sed -n "$(( (${#totals[@]} + 1) / 2 ))p" <<<"$sorted")
echo "idle PSS of $(basename "$app") and its web processes: median $((median / 1024)) MiB over ${#totals[@]} runs (settled ${settle} s)"
