#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need,
# only those that are missing. Safe to run again.
set -euo pipefail

packages=(
  # build, against Qt 5 and Qt 6 (qt6-base-dev brings moc and the rest of
  # Qt 6's build tools, QtNetwork with its TLS backends, and QtTest)
  cmake g++ make pkg-config qtbase5-dev qt6-base-dev zlib1g-dev
  # tests: independent readers (Info-ZIP, 7-Zip, libzip's consistency
  # check), digests, servers (Debian 12's nginx has the WebDAV module that
  # takes PUT; nginx-light only adds an echo module to it)
  python3 unzip zip p7zip-full libzip-dev openssl libssl-dev nginx
  # tests in a network namespace of their own (unshare is in util-linux)
  iproute2
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev
  # benchmarks (curl: the upload benchmark's yardstick)
  libbenchmark-dev pigz sqlite3 time curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# python3 may come from elsewhere (pyenv); what counts is that one runs.
if command -v python3 >/dev/null 2>&1; then
  missing=("${missing[@]/python3}")
fi
read -r -a missing <<<"${missing[*]}"
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
