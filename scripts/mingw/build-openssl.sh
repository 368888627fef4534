#!/usr/bin/env bash
# Cross-builds OpenSSL 3's two DLLs (libcrypto-3-x64.dll, libssl-3-x64.dll)
# for Windows x86_64 from Debian's openssl source package, with Debian's
# patches applied, and installs them with their import libraries and the
# headers into PREFIX: the one TLS library that Qt 5 and Qt 6 for MinGW
# are both linked to.
#   build-openssl.sh DSC PREFIX      (JOBS: parallel jobs, default: every core)
# Only the two libraries are built: make's default target would build every
# object twice (static and shared), the openssl program, the engines and the
# legacy provider, twice the time on a small machine.
set -euo pipefail
dsc=$(realpath "$1")
prefix=$2
jobs=${JOBS:-$(nproc)}

. "$(dirname "$0")/build-steps.sh" openssl

step unpack dpkg-source --no-check -x "$dsc" "$work/src"
mkdir "$work/build" && cd "$work/build"
# No engines or loadable modules: nothing to find at run time beside the two
# DLLs. The openssl program of the build machine makes the tests' keys.
# The DLLs read their configuration (which can load code) from OPENSSLDIR
# and look for providers under the library folder: on Windows those are
# OpenSSL's own defaults there, C:/Program Files/Common Files/SSL and
# C:/Program Files/OpenSSL/lib, which only administrators can write to, and
# not a path of this machine, which any user could create on the
# application's drive. Configure takes a Windows path as relative, so the
# two are given relative to C:/Program Files. Nothing is installed by make:
# these paths name no more than that.
step configure "$work/src/Configure" mingw64 --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix \
  --prefix="C:/Program Files" --openssldir="Common Files/SSL" --libdir=OpenSSL/lib \
  shared no-tests no-engine no-module no-legacy
step make sh -c "make -j$jobs build_generated && make -j$jobs libcrypto-3-x64.dll libssl-3-x64.dll"

mkdir -p "$prefix/include/openssl" "$prefix/lib" "$prefix/bin"
cp "$work/src/include/openssl/"*.h "$prefix/include/openssl/"
# The generated headers (configuration, version) over the source's templates.
cp "$work/build/include/openssl/"*.h "$prefix/include/openssl/"
cp lib{crypto,ssl}.dll.a "$prefix/lib/"
cp lib{crypto,ssl}-3-x64.dll "$prefix/bin/"
x86_64-w64-mingw32-strip --strip-unneeded "$prefix/bin/"*.dll
