#!/usr/bin/env bash
# Installs what is missing, then builds everything and runs the test suite
# against Qt 5 and against Qt 6, each in a build folder of its own, and ends
# with a summary of both suites. The Qt 6 build's suite also compares the
# two builds and installs both into one prefix (LOGUPLOAD_OTHER_BUILD), so
# Qt 5 goes first. A failing test does not stop the next suite; the script
# fails when a build or a test failed.
# BUILD_DIR (default: build; the Qt 6 build goes to BUILD_DIR-qt6),
# LOGUPLOAD_QT_MAJORS (default: "5 6"), JOBS, CMAKE_ARGS and CTEST_ARGS may
# be set from outside.
. "$(dirname "$0")/common.sh"
install_deps
base="${BUILD_DIR:-build}"

# The one ctest run of this script: the suite of build folder $1, its
# results also in $2 (JUnit XML) for the summary.
run_suite() {
  ctest --test-dir "$1" --output-on-failure -j "$JOBS" --output-junit "$2" ${skip_heavy:-} ${CTEST_ARGS:-}
}

status=0
other=""
summary=()
for major in ${LOGUPLOAD_QT_MAJORS:-5 6}; do
  build=$(build_folder "$base" "$major")
  echo "== Qt $major: $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOGUPLOAD_QT_MAJOR="$major" \
    -DLOGUPLOAD_OTHER_BUILD="$other" ${CMAKE_ARGS:-}
  cmake --build "$build" -j "$JOBS"
  other="$(cd "$build" && pwd)"
  results="$other/ctest-results.xml"
  rm -f "$results"
  t0=$SECONDS
  run_suite "$build" "$results" || status=1
  summary+=("Qt $major ($build)" "$results" "$((SECONDS - t0))")
  # The heavy cases (ctest label "heavy": minutes on 2 cores) run in the
  # first Qt's suite only, Qt 5's by default: its containers count in int
  # where Qt 6's count in 64 bits, and the sanitizer run has most of them
  # against Qt 6.
  skip_heavy="-LE heavy"
done
python3 scripts/suite_summary.py "${summary[@]}"
exit $status
