#!/usr/bin/env bash
# scripts/bench over small benchmark programs: one that meets its goals, one whose run reports an error, one that
# misses its goal, one with a goal whose run is never made and one without goals. An error fails every mode; a
# missed goal, a goal not run and a program without goals fail a full run and not a smoke run; a run narrowed by a
# filter checks only the goals of the runs it made.
# Usage: bench_script_test.sh <dir with ok/, error/, missed/, notrun/ and nogoals/>
set -uo pipefail
bench="$(cd "$(dirname "$0")/../.." && pwd)/scripts/bench"
fixtures=$1
failures=0

expect() {  # expect <pass|fail> <what> <fixture> [--smoke] [benchmark flags]
  local want=$1 what=$2 fixture=$3 out rc
  shift 3
  out=$("$bench" --no-build --dir "$fixtures/$fixture" "$@" --benchmark_min_time=0.001 2>&1); rc=$?
  if { [ "$want" = pass ] && [ $rc -ne 0 ]; } || { [ "$want" = fail ] && [ $rc -eq 0 ]; }; then
    echo "FAILED: $what (exit $rc)"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

expect pass "goals met, full run" ok
expect pass "goals met, smoke run" ok --smoke
expect fail "a run that reports an error, full run" error
expect fail "a run that reports an error, smoke run" error --smoke
expect fail "a missed goal, full run" missed
expect pass "a missed goal is not enforced in a smoke run" missed --smoke
expect fail "a goal whose run is missing, full run" notrun
expect pass "a goal whose run is missing, smoke run" notrun --smoke
expect fail "a program without goals, full run" nogoals
expect pass "a program without goals, smoke run" nogoals --smoke
expect pass "a filtered run checks the goals of the runs it made" ok --benchmark_filter=BM_Sum/10$
expect fail "a filtered run still fails a missed goal among its runs" missed --benchmark_filter=BM_Sum/10$
out=$("$bench" --no-build --dir "$fixtures/notrun" --benchmark_min_time=0.001 2>&1)
grep -q "sum of 100 numbers, s .* NOT RUN" <<<"$out" ||
  { echo "FAILED: the goal table shows the missing run"; failures=$((failures + 1)); }
out=$("$bench" --no-build --dir "$fixtures/ok" --benchmark_min_time=0.001 2>&1)
for goal in "sum of 1000 against 10" "numbers summed" "sum of 10 numbers, s" "sum of 1000 beside 10"; do
  grep -q "$goal .* ok" <<<"$out" || { echo "FAILED: the goal table shows \"$goal\" met"; failures=$((failures + 1)); }
done
smoke=$("$bench" --smoke --no-build --dir "$fixtures/ok" 2>&1; cat "$fixtures/ok/bench_fixture.smoke.log")
if grep -q "BM_Sum/1000" <<<"$smoke"; then echo "FAILED: a smoke run measures only the smallest size"; failures=$((failures + 1)); fi
empty=$(mktemp -d)
if "$bench" --no-build --dir "$empty" >/dev/null 2>&1; then echo "FAILED: a folder without programs passes"; failures=$((failures + 1)); fi
rmdir "$empty"
[ $failures -eq 0 ] && echo "all bench script cases passed"
exit $((failures > 0))
