#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those
# that are missing. Safe to run again. The benchmarks' own packages come
# with scripts/install-bench-deps.sh.
. "$(dirname "$0")/common.sh"

packages=(
  # build, against Qt 5 and Qt 6 (qt6-base-dev brings moc and the rest of
  # Qt 6's build tools, QtNetwork with its TLS backends, and QtTest)
  cmake g++ make pkg-config qtbase5-dev qt6-base-dev zlib1g-dev libdeflate-dev
  # tests: independent readers (Info-ZIP, 7-Zip, libzip's consistency
  # check), digests, servers (Debian 12's nginx has the WebDAV module that
  # takes PUT; nginx-light only adds an echo module to it), each Qt's qmake
  # for the outside project built with it
  python3 unzip zip p7zip-full libzip-dev openssl libssl-dev nginx qt5-qmake qmake6
  # tests in a network namespace of their own (unshare is in util-linux)
  iproute2
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev
)

bash scripts/install-missing-packages.sh "${packages[@]}"
