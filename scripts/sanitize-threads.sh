#!/usr/bin/env bash
# Builds the tests whose code runs on more than one thread of the host's
# (ZipLogs on worker threads beside the uploader's own, UploadFile called
# from the wrong one: the ctest label "threads") with clang's
# ThreadSanitizer, in a build folder of its own, and runs them. Any report
# ends the program that made it with an error, so the ctest run fails.
# Only those tests and what they link are built: the leg stays short.
# It runs against Qt 5 (LOGUPLOAD_QT_MAJOR, default 5): Qt 6's QProcess,
# which the tests start their servers and zip readers with, starts programs
# through clone(), on which Debian's ThreadSanitizer runtime (LLVM 14)
# aborts. The same tests run against both Qts unsanitized (scripts/test.sh).
# BUILD_DIR (default: build-tsan), JOBS and CTEST_ARGS may be set from outside.
. "$(dirname "$0")/common.sh"
install_deps
build="${BUILD_DIR:-build-tsan}"

sanitize="-fsanitize=thread"
cflags="$sanitize -fno-omit-frame-pointer -O1 -g"
# The runtime is the static one, linked into each program, which starts it
# before any library's constructor runs; the shared one would start after
# those of GLib and libgomp (under Qt 6's Core), which allocate, and crash.
# The project's own shared libraries take its symbols from the program
# (logupload/CMakeLists.txt leaves out --no-undefined for this).
ldflags="$sanitize"
bash scripts/configure-clang.sh "$build" "${LOGUPLOAD_QT_MAJOR:-5}" "$cflags" "$ldflags"
targets=$(ctest --test-dir "$build" -N -L threads | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$targets" ] || { echo "no test labelled threads" >&2; exit 1; }
# shellcheck disable=SC2086 # one target each
cmake --build "$build" -j "$JOBS" --target $targets

# Debian's Qt and GLib are not instrumented: Qt's own locks (futexes) are
# invisible to the sanitizer, so the memory Qt hands between its threads
# (posted events, signal arguments, its network thread's buffers) would be
# reported as raced on in every run. ignore_noninstrumented_modules leaves
# out what the C library does for them (allocating, freeing, copying) while
# their pthread calls still order the threads; every access of the
# project's own code, brevak's workers included, is checked.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
ctest --test-dir "$build" --output-on-failure --timeout 600 -L threads ${CTEST_ARGS:-}
