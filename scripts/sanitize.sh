#!/usr/bin/env bash
# Builds the whole test suite with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build folder of its own, and runs it.
# Any report (memory error, undefined behaviour, leak) ends the program that
# made it with an error, so the ctest run fails.
# It runs against one Qt, LOGUPLOAD_QT_MAJOR (default: 6, the newer build;
# the suite of both runs unsanitized in scripts/test.sh).
# BUILD_DIR (default: build-asan), JOBS and CTEST_ARGS may be set from outside.
. "$(dirname "$0")/common.sh"
install_deps
build="${BUILD_DIR:-build-asan}"

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"
# The runtime is shared (-shared-libsan) because liblogupload is linked with
# --no-undefined: a shared library can't take the static runtime's symbols.
cflags="$sanitize -fno-omit-frame-pointer -O1 -g"
ldflags="$sanitize -shared-libsan"
bash scripts/configure-clang.sh "$build" "${LOGUPLOAD_QT_MAJOR:-6}" "$cflags" "$ldflags"
cmake --build "$build" -j "$JOBS"

# Where the shared sanitizer runtime lives; the dynamic loader does not
# look there by itself.
runtime_dir="$(dirname "$(clang -print-file-name=libclang_rt.asan-x86_64.so)")"
export LD_LIBRARY_PATH="$runtime_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Left out of this run, each for a reason of the sanitizer build itself:
# - logupload_create_instance_oom and brevak_allocation_failures replace
#   the global operator new and delete to make allocations fail, which is what AddressSanitizer's
#   allocator does too; Qt then frees through the one what the other made.
# - host_library_exports_only_the_interface: the instrumentation adds
#   exported typeinfo symbols of its own to liblogupload.
# - upload_lifetime measures resident memory, which AddressSanitizer's
#   quarantine of freed blocks (256 MB by default) inflates; it runs on its
#   own below, with a smaller quarantine.
# - upload_past_4gib bounds the uploading process's peak memory, which the
#   quarantine inflates too; it goes through the code that the streaming
#   tests of upload_lifetime run here, only with more bytes, and takes about
#   a minute on 2 cores.
# - brevak_zip64 writes two 4 GiB archives and reads them back with three
#   readers, minutes on 2 cores; brevak_large_entries takes the writer
#   through the same ZIP64 fields here.
# - subproject_builds_and_uploads builds this tree twice more as a part of
#   outer projects: a test of the build, minutes on 2 cores under the
#   sanitizer, whose code the rest of this run exercises.
# A test that a report ends can leave a helper process (a receiver) behind
# that keeps ctest waiting on its output: hence the timeout.
skipped='^(logupload_create_instance_oom|brevak_allocation_failures|host_library_exports_only_the_interface|upload_lifetime|upload_past_4gib|brevak_zip64|subproject_builds_and_uploads)$'
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$JOBS" -E "$skipped" ${CTEST_ARGS:-}
ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=16" \
  ctest --test-dir "$build" --output-on-failure --timeout 300 -R '^upload_lifetime$' ${CTEST_ARGS:-}
