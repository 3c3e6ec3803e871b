#!/usr/bin/env bash
# What a clean 'make test' costs: clones each commit given (default: HEAD)
# into a temporary folder, runs what its 'make test' runs with ccache off, and
# prints the CPU-seconds (user + sys) and wall time of each step: configure,
# build, check ('make check'), tests (ctest); then the project's C++ line
# count and CPU-seconds per thousand lines. With two commits or more, they run
# one after the other in this one invocation (so under the same conditions) and
# a table sets them side by side.
#
#   bench/build_cost.sh [commit ...]    JOBS=<n> sets the parallelism (default 4)
#
# STEPS="configure check" runs only those steps (configure always first: the
# other steps need the configured tree), to measure one step again cheaply.
#
# The steps are the commands that the commit's own Makefile lists for 'make
# test' (make -n), so an older commit is measured as it was. Other work on the
# machine inflates CPU-seconds: the mean load average during each step is
# printed beside it.
set -euo pipefail

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
jobs=${JOBS:-4}
commits=()
for name in "${@:-HEAD}"; do
  commits+=("$(git -C "$repo" rev-parse --verify "$name^{commit}")")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/wexlo-build-cost.XXXXXX")
sampler=
cleanup() {
  [ -n "$sampler" ] && kill "$sampler" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export CCACHE_DISABLE=1
unset CCACHE_BASEDIR CCACHE_NOHASHDIR

# One line a second: seconds since the start of this script, 1-minute load.
( while :; do echo "$SECONDS $(cut -d' ' -f1 /proc/loadavg)"; sleep 1; done ) >"$work/load" &
sampler=$!

# Sets cpu to the user + sys seconds of this shell's waited-for children so
# far. 'times' runs in this shell and writes to a file: in a pipe or a command
# substitution it would run in a subshell of its own, which has no children.
children_cpu() {
  times >"$work/times"
  cpu=$(tail -n 1 "$work/times" | awk '{
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.3f\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
}

mean_load() {
  awk -v from="$1" -v to="$2" '$1 >= from && $1 <= to { sum += $2; n++ }
    END { if (n) printf "%.1f", sum / n; else printf "-" }' "$work/load"
}

# step <commit> <name> <command file>: runs the commands quietly (the log is
# shown when one fails) and appends "commit step cpu wall load status" to the
# results.
step() {
  local commit=$1 name=$2 commands=$3 before start status=ok
  children_cpu; before=$cpu
  start=$SECONDS
  if ! bash -euo pipefail "$commands" >"$work/$commit-$name.log" 2>&1; then
    status=failed
    tail -n 40 "$work/$commit-$name.log" >&2
    echo "build_cost: the $name step of $commit failed" >&2
  fi
  children_cpu
  echo "$commit $name $(echo "$before $cpu" | awk '{ printf "%.1f", $2 - $1 }') $((SECONDS - start)) $(mean_load "$start" "$SECONDS") $status" >>"$work/results"
  [ "$status" = ok ]
}

# Sorts the commands that 'make -n test' prints into the four steps' files.
split_steps() {
  local dir=$1
  : >"$dir/configure"; : >"$dir/build"; : >"$dir/check"; : >"$dir/tests"
  make -n --no-print-directory test JOBS="$jobs" | awk '
    /\\$/ { line = line substr($0, 1, length($0) - 1) " "; next }
    { line = line $0; print line; line = "" }' | while IFS= read -r command; do
    case "$command" in
      ./scripts/install-deps*) grep -qxF "$command" "$dir/configure" || echo "$command" >>"$dir/configure" ;;
      "cmake -S "*) echo "$command" >>"$dir/configure" ;;
      "cmake --build "*) echo "$command" >>"$dir/build" ;;
      ./scripts/check-*) echo "$command" >>"$dir/check" ;;
      *ctest*) echo "$command" >>"$dir/tests" ;;
    esac
  done
}

failed=0
for commit in "${commits[@]}"; do
  short=$(git -C "$repo" rev-parse --short "$commit")
  src="$work/$short"
  git clone -q --no-checkout "$repo" "$src"
  git -C "$src" checkout -q --detach "$commit"
  mkdir "$work/steps-$short"
  (cd "$src" && split_steps "$work/steps-$short")
  echo "build_cost: commit $short, $jobs jobs, ccache off"
  for name in configure build check tests; do
    [[ " configure ${STEPS:-build check tests} " == *" $name "* ]] || continue
    sed -i "1i cd '$src'" "$work/steps-$short/$name"
    if ! step "$short" "$name" "$work/steps-$short/$name"; then
      failed=1
      # A failing check or failing tests still leave a cost to report; a
      # broken configure or build does not.
      case $name in configure|build) break ;; esac
    fi
  done
  grep -h -E "tests passed" "$work/$short-tests.log" 2>/dev/null || true
  sed -n '/The following tests FAILED/,$p' "$work/$short-tests.log" 2>/dev/null || true
  lines=$(git -C "$src" ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cpp.in' '*.hpp.in' | (cd "$src" && xargs -0 cat) | wc -l)
  echo "$short lines $lines" >>"$work/lines"
  rm -rf "$src"
done

# One column per commit: each step's CPU-seconds, wall seconds and mean load.
awk '
  FNR == NR { lines[$1] = $3; next }
  { if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
    cpu[$1, $2] = $3; wall[$1, $2] = $4; load[$1, $2] = $5
    if ($6 != "ok") bad[$1, $2] = 1
    total[$1] += $3; walls[$1] += $4 }
  END {
    printf "%-10s", "step"
    for (i = 1; i <= n; i++) printf " | %-31s", order[i] " CPU-s (wall s, load)"
    printf "\n"
    split("configure build check tests", steps, " ")
    for (s = 1; s <= 4; s++) {
      printf "%-10s", steps[s]
      for (i = 1; i <= n; i++) {
        c = order[i]
        if ((c, steps[s]) in cpu)
          printf " | %9.1f (%5d s, %5.1f)%s     ", cpu[c, steps[s]], wall[c, steps[s]], load[c, steps[s]],
                 ((c, steps[s]) in bad) ? "!" : " "
        else printf " | %-31s", "not run"
      }
      printf "\n"
    }
    printf "%-10s", "total"
    for (i = 1; i <= n; i++) printf " | %9.1f (%5d s)              ", total[order[i]], walls[order[i]]
    printf "\n%-10s", "per kline"
    for (i = 1; i <= n; i++) printf " | %9.2f (%d lines)          ", total[order[i]] * 1000 / lines[order[i]], lines[order[i]]
    printf "\n"
  }' "$work/lines" "$work/results"
if grep -q ' failed$' "$work/results"; then echo "(! marks a step that failed)"; fi
exit "$failed"
