#!/usr/bin/env bash
# Cross-builds Qt 6 (QtCore, QtNetwork, QtTest) for Windows x86_64 from
# Debian's qt6-base source package, with Debian's patch series applied, and
# installs it into PREFIX. Qt 6 builds its tools (moc, rcc) for the build
# machine only: Debian's own Qt 6 tools serve, which must be of the same
# Qt version.
#   build-qt6.sh OPENSSL DSC PREFIX   (JOBS: parallel jobs, default: every core)
# OPENSSL: the prefix build-openssl.sh installed into; Qt is linked to its
# DLLs, which a program then needs beside Qt's. Schannel, Windows' own TLS,
# is built too, as the second backend (QSslSocket::setActiveBackend picks it;
# OpenSSL is the default when both are there).
# Only what those three modules need is built, to keep the build short on a
# small machine, and at -O1, as for Qt 5 (build-qt5.sh).
set -euo pipefail
openssl=$(realpath "$1")
dsc=$(realpath "$2")
prefix=$3
jobs=${JOBS:-$(nproc)}

. "$(dirname "$0")/build-steps.sh" qt6

# The host tools must be of the very Qt version cross-built (Debian's
# revisions may differ).
host=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
target=$(sed -n 's/^Version: //p' "$dsc")
if [ "${host%%[+-]*}" != "${target%%[+-]*}" ]; then
  echo "Debian's Qt 6 tools are $host, the source is $target: they must be the same Qt version" >&2
  exit 1
fi
step unpack dpkg-source --no-check -x "$dsc" "$work/src"

# The toolchain Qt is built with. Qt's installed qt.toolchain.cmake loads it
# again by this path in every project built against this Qt, so it lives in
# the prefix.
mkdir -p "$prefix"
cat >"$prefix/mingw-w64-x86_64.cmake" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN

# Debian keeps its Qt's CMake packages under lib/x86_64-linux-gnu/cmake.
step configure cmake -G Ninja -S "$work/src" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DFEATURE_schannel=ON -DINPUT_openssl=linked -DOPENSSL_ROOT_DIR="$openssl" \
  -DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_itemmodel=OFF -DFEATURE_itemmodeltester=OFF -DFEATURE_mimetype=OFF -DFEATURE_animation=OFF \
  -DFEATURE_xmlstream=OFF -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF \
  -DFEATURE_jalalicalendar=OFF -DFEATURE_islamiccivilcalendar=OFF -DFEATURE_hijricalendar=OFF \
  -DFEATURE_networkdiskcache=OFF -DFEATURE_localserver=OFF -DFEATURE_dnslookup=OFF -DFEATURE_sspi=OFF \
  -DFEATURE_topleveldomain=OFF -DFEATURE_udpsocket=OFF -DFEATURE_dtls=OFF \
  -DFEATURE_settings=OFF -DFEATURE_filesystemwatcher=OFF
step make ninja -C "$work/build" -j "$jobs"
step install cmake --install "$work/build"
