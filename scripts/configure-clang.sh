#!/usr/bin/env bash
# Configures a Debug build of the tree with clang and the given compile and
# link flags, the benchmarks left out: the build of the sanitizer and fuzzing
# legs.
#   configure-clang.sh BUILD_DIR QT_MAJOR COMPILE_FLAGS LINK_FLAGS [CMAKE_ARG...]
. "$(dirname "$0")/common.sh"
build=$1 major=$2 cflags=$3 ldflags=$4
shift 4
cmake -S . -B "$build" \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DLOGUPLOAD_BUILD_BENCH=OFF -DLOGUPLOAD_QT_MAJOR="$major" "$@"
