#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own, and runs each for
# a bounded time from its seed corpus. A finding stops the run with an error
# and leaves the input that caused it in the build folder.
# BUILD_DIR (default: build-fuzz), FUZZ_SECONDS (default: 20 per target),
# LOGUPLOAD_QT_MAJOR (default: 6, as in scripts/sanitize.sh) and JOBS may be
# set from outside.
. "$(dirname "$0")/common.sh"
install_deps
build="${BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
targets=(fuzz_base64 fuzz_sha1_hmac fuzz_authorization fuzz_zipdir fuzz_deflateblocks)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g"
bash scripts/configure-clang.sh "$build" "${LOGUPLOAD_QT_MAJOR:-6}" "$flags" "-fsanitize=address,undefined" \
  -DLOGUPLOAD_FUZZ=ON
cmake --build "$build" -j "$JOBS" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${targets[@]}"; do
  # New inputs go to the build folder; the seeds in the tree stay as they are.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/findings"
  echo "== $target, ${seconds}s"
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    "$corpus" "tests/fuzz/corpus/$target"
done
# Reached only when no target found anything (set -e ends the run otherwise).
echo "fuzz: ${#targets[@]} passed, 0 failed"
