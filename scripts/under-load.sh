#!/usr/bin/env bash
# Runs the tests that wait on time passing (the ctest label "clock": an
# inactivity limit, a server's pace, the clock's next second) again and
# again, pinned to 2 cores that two busy loops keep busy too: about the
# load of a machine three times slower than the tests expect, which they
# must hold under. Stops at the first failing run and shows its output.
# Runs on a build that scripts/test.sh made.
#   BUILD_DIR   the build folder (default build, the Qt 5 one; build-qt6 for Qt 6)
#   RUNS        how many runs (default 20)
#   CORES       the 2 cores, as taskset names them (default 0,1)
#   CTEST_ARGS  passed to ctest (say -R upload_inactivity for one test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
runs=${RUNS:-20}
cores=${CORES:-0,1}
[ -f "$build/CTestTestfile.cmake" ] || { echo "no build in $build (scripts/test.sh makes one)" >&2; exit 1; }
# shellcheck disable=SC2086 # CTEST_ARGS is a list of arguments
count=$(ctest --test-dir "$build" -N -L clock ${CTEST_ARGS:-} | sed -n 's/^Total Tests: //p')
[ "${count:-0}" -gt 0 ] || { echo "no test labelled clock in $build" >&2; exit 1; }

log=$(mktemp)
busy=()
stop() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$log"
}
trap stop EXIT
for _ in 1 2; do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  busy+=($!)
done

echo "== $runs runs of $count tests on cores $cores beside 2 busy loops ($build)"
t0=$SECONDS
for run in $(seq "$runs"); do
  t=$SECONDS
  # shellcheck disable=SC2086
  if ! taskset -c "$cores" ctest --test-dir "$build" -L clock --output-on-failure ${CTEST_ARGS:-} >"$log" 2>&1; then
    cat "$log"
    echo "== run $run of $runs failed after $((SECONDS - t)) s, $((run - 1)) passed before it ($((SECONDS - t0)) s)"
    exit 1
  fi
  echo "== run $run of $runs passed in $((SECONDS - t)) s"
done
echo "== $runs runs passed in $((SECONDS - t0)) s"
