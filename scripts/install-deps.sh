#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need,
# only those that are missing. Safe to run again.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config qtbase5-dev zlib1g-dev libminizip-dev
  # tests: independent readers, digests, servers (Debian 12's nginx has the
  # WebDAV module that takes PUT; nginx-light only adds an echo module to it)
  python3 unzip zip openssl libssl-dev nginx
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev
  # benchmarks
  libbenchmark-dev p7zip-full pigz sqlite3 time
)

bash "$(dirname "$0")/install-missing-packages.sh" "${packages[@]}"
