#!/usr/bin/env bash
# Installs the Debian packages that the benchmarks need besides those of
# the build (scripts/install-deps.sh, run first), only those that are
# missing. Safe to run again.
. "$(dirname "$0")/common.sh"
install_deps

packages=(
  # bench_sha1 (Google Benchmark; OpenSSL's libcrypto comes with the build's
  # packages); the packing benchmark's yardsticks (pigz; zip and 7-Zip come
  # with the tests' packages) and the SQLite databases of its generated data
  # directory; libdeflate-gzip measures what each level allows on whole
  # files; matplotlib draws the scaling chart; the upload benchmark's
  # yardstick (curl) and GNU time
  libbenchmark-dev pigz sqlite3 libdeflate-tools python3-matplotlib curl time
)

bash scripts/install-missing-packages.sh "${packages[@]}"
