#!/usr/bin/env bash
# What a clean 'make test' costs: clones a commit (default: HEAD) into a
# temporary folder, builds the test tree from scratch with ccache off, runs the
# tests, and prints the CPU-seconds (user + sys) of the build and of ctest, the
# project's C++ line count and CPU-seconds per thousand lines.
#
#   bench/build_cost.sh [commit]        JOBS=<n> sets the parallelism (default 4)
#
# The build phase is everything 'make test' does before ctest ('make
# build-test', and 'make check' where the commit has it).
set -euo pipefail

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
jobs=${JOBS:-4}

work=$(mktemp -d "${TMPDIR:-/tmp}/wexlo-build-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q --no-checkout "$repo" "$work/src"
git -C "$work/src" checkout -q --detach "$commit"
cd "$work/src"

export CCACHE_DISABLE=1
unset CCACHE_BASEDIR CCACHE_NOHASHDIR

# Runs a command quietly (its output goes to a log that is shown when it
# fails) and prints the user + sys CPU-seconds of it and all it waited for.
cpu_seconds() {
  local log=$1; shift
  local before
  children_cpu; before=$cpu
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build_cost: '$*' failed" >&2
    exit 1
  fi
  children_cpu
  echo "$before $cpu" | awk '{ printf "%.1f\n", $2 - $1 }'
}

# Sets cpu to the user + sys seconds of this shell's waited-for children so
# far. 'times' runs in this shell and writes to a file: in a pipe or a command
# substitution it would run in a subshell of its own, which has no children.
children_cpu() {
  times >"$work/times"
  cpu=$(tail -n 1 "$work/times" | awk '{
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.3f\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
}

echo "build_cost: commit $(git rev-parse --short HEAD), $jobs jobs, ccache off"
start=$SECONDS
build=$(cpu_seconds "$work/build.log" make build-test JOBS="$jobs")
if make -n check >/dev/null 2>&1; then
  # As 'make test' runs it (a Makefile that does not know the flag ignores it).
  check=$(cpu_seconds "$work/check.log" make check JOBS="$jobs" CHECK_FLAGS="--unity-build build/test")
  build=$(echo "$build $check" | awk '{ printf "%.1f\n", $1 + $2 }')
fi
build_wall=$((SECONDS - start))
start=$SECONDS
# A failing test still leaves a cost to report; the script then exits 1.
tests=$(cpu_seconds "$work/ctest.log" bash -c "cd build/test && { ctest -j $jobs || echo failed >'$work/ctest.failed'; }")
tests_wall=$((SECONDS - start))
grep -E "tests passed" "$work/ctest.log" || true
if [ -e "$work/ctest.failed" ]; then
  sed -n '/The following tests FAILED/,$p' "$work/ctest.log"
fi

lines=$(git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cpp.in' '*.hpp.in' | xargs -0 cat | wc -l)
awk -v b="$build" -v t="$tests" -v l="$lines" -v bw="$build_wall" -v tw="$tests_wall" 'BEGIN {
  printf "build:  %8.1f CPU-s (%d s wall)\n", b, bw
  printf "ctest:  %8.1f CPU-s (%d s wall)\n", t, tw
  printf "total:  %8.1f CPU-s\n", b + t
  printf "lines:  %8d (C++ sources and headers)\n", l
  printf "cost:   %8.2f CPU-s per 1000 lines (build %.2f, ctest %.2f)\n",
         (b + t) * 1000 / l, b * 1000 / l, t * 1000 / l
}'
[ ! -e "$work/ctest.failed" ]
