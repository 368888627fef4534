#!/usr/bin/env bash
# Installs what the Windows build needs on Debian, only what is missing: the
# MinGW-w64 cross compilers (posix thread model: GCC 12's win32 model has no
# std::thread), Wine to run the tests, the tools that unpack and patch
# Debian source packages, and Debian's own Qt 6 tools, which the Qt 6 build
# for MinGW uses as its moc and rcc. Adds deb-src lines to apt's sources
# when there are none, so that `apt-get source` works. Safe to run again.
. "$(dirname "$0")/../common.sh"

packages=(
  # cross toolchain and the one library Debian builds for it
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev
  # running the tests: openssl makes their keys and certificates, nginx is a
  # second server
  wine64 python3 openssl nginx
  # the zip readers the tests check every archive with
  unzip zip p7zip-full libzip-dev
  # building: this project, and OpenSSL, Qt and libdeflate from source packages
  cmake make ninja-build g++ pkg-config dpkg-dev patch perl xz-utils
  qt6-base-dev qt6-base-dev-tools
)

bash scripts/install-missing-packages.sh "${packages[@]}"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
# deb-src lines beside the binary ones: deb822 files and one-line lists alike.
if ! grep -rqsE '^Types:.*deb-src|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "adding deb-src entries to apt's sources"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      $sudo tee /etc/apt/sources.list.d/debian-src.list >/dev/null
  else
    echo "no apt sources found to add deb-src lines to" >&2
    exit 1
  fi
fi
# Source indexes are fetched by the first update after the lines exist.
if ! apt-cache showsrc zlib >/dev/null 2>&1; then
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
fi
