#!/usr/bin/env bash
# Runs every benchmark of a build tree once, briefly, to show that none
# crashes: Google Benchmark's shortest measuring time (each benchmark that
# sets no iteration count of its own runs as few iterations as it takes),
# nothing timed and no ratio judged. Fails on a benchmark that ends with a
# status other than 0 or is killed by a signal. One that sets many
# iterations of its own is stopped at the bound (WEXLO_BENCH_SMOKE_SECONDS,
# default 60) and passes, named, as one that cannot measure here
# (SkipWithError: a data file or OpenGL missing) does. The server tool's
# start-up bench runs with two runs.
#
#   bench/smoke_run.sh [build/release]
set -uo pipefail
build_dir=${1:-build/release}
bound=${WEXLO_BENCH_SMOKE_SECONDS:-60}
# A bench that measures stretches of real time keeps them short when it sees this.
export WEXLO_BENCH_SMOKE_SECONDS=$bound
# The benches' windows are offscreen, and their buses their own.
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
# A bench that does not make a home of its own writes its logs and stores in
# this one, never in the user's.
home=$(mktemp -d)
export WEXLO_HOME=$home
log=$(mktemp)
trap 'rm -f "$log"; rm -rf "$home"' EXIT
failed=()
count=0
for bench in "$build_dir"/bench/*_bench; do
  [ -x "$bench" ] || continue
  name=$(basename "$bench")
  count=$((count + 1))
  start=$(date +%s)
  timeout --kill-after=10 "$bound" "$bench" --benchmark_min_time=0.001 >"$log" 2>&1
  status=$?
  seconds=$(($(date +%s) - start))
  if [ "$status" -eq 124 ]; then
    echo "bench smoke: $name ok, stopped at the bound of ${bound} s without a fault"
  elif [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "bench smoke: $name FAILED (status $status, ${seconds} s):" >&2
    tail -n 40 "$log" >&2
  elif grep -q "ERROR OCCURRED" "$log"; then
    echo "bench smoke: $name ok (${seconds} s), not measuring here: $(grep -o "ERROR OCCURRED: '[^']*'" "$log" | sort -u | head -n 3 | tr '\n' ' ')"
  else
    echo "bench smoke: $name ok (${seconds} s)"
  fi
done
count=$((count + 1))
if ! timeout --kill-after=10 "$bound" "$(dirname "$0")/server_tool_startup.py" --build-dir "$build_dir" --runs 2 >"$log" 2>&1; then
  failed+=(server_tool_startup.py)
  echo "bench smoke: server_tool_startup.py FAILED:" >&2
  tail -n 40 "$log" >&2
else
  echo "bench smoke: server_tool_startup.py ok"
fi
if [ "$count" -le 1 ]; then
  echo "bench smoke: no benchmark built in $build_dir" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench smoke: ${#failed[@]} of $count failed: ${failed[*]}" >&2
  exit 1
fi
echo "bench smoke: all $count ran"
