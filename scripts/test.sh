#!/usr/bin/env bash
# Installs what is missing, then builds everything and runs the test suite
# against Qt 5 and against Qt 6, each in a build folder of its own. The Qt 6
# build's suite also compares the two builds and installs both into one
# prefix (LOGUPLOAD_OTHER_BUILD), so Qt 5 goes first.
# BUILD_DIR (default: build; the Qt 6 build goes to BUILD_DIR-qt6),
# LOGUPLOAD_QT_MAJORS (default: "5 6"), CMAKE_ARGS and CTEST_ARGS may be set
# from outside.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
base="${BUILD_DIR:-build}"
other=""
for major in ${LOGUPLOAD_QT_MAJORS:-5 6}; do
  build="$base"
  [ "$major" = 5 ] || build="$base-qt$major"
  echo "== Qt $major: $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOGUPLOAD_QT_MAJOR="$major" \
    -DLOGUPLOAD_OTHER_BUILD="$other" ${CMAKE_ARGS:-}
  cmake --build "$build" -j "$(nproc)"
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${skip_heavy:-} ${CTEST_ARGS:-}
  # The heavy cases (ctest label "heavy": minutes on 2 cores) run in the
  # first Qt's suite only, Qt 5's by default: its containers count in int
  # where Qt 6's count in 64 bits, and the sanitizer run has most of them
  # against Qt 6.
  skip_heavy="-LE heavy"
  other="$(cd "$build" && pwd)"
done
