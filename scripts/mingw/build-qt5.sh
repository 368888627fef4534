#!/usr/bin/env bash
# Cross-builds Qt 5 (QtCore, QtNetwork, QtTest) for Windows x86_64 from
# Debian's qtbase source package, with Debian's patch series applied (it
# carries Debian's security fixes), and installs it into PREFIX.
#   build-qt5.sh OPENSSL DSC PREFIX   (JOBS: parallel jobs, default: every core)
# OPENSSL: the prefix build-openssl.sh installed into; Qt is linked to its
# DLLs, which a program then needs beside Qt's.
# Only what those three modules need is built, to keep the build short on a
# small machine: no GUI, SQL, XML or D-Bus, none of QtCore's optional classes
# that this project leaves unused, and at -O1.
# Linked to OpenSSL rather than loading it at run time: a missing or
# foreign libssl beside the program then fails at start, not at the first
# HTTPS request.
set -euo pipefail
openssl=$(realpath "$1")
dsc=$(realpath "$2")
prefix=$3
jobs=${JOBS:-$(nproc)}

. "$(dirname "$0")/build-steps.sh" qt5

# dpkg-source unpacks the release and applies debian/patches/series; apt has
# already checked the files against the archive's signed index.
step unpack dpkg-source --no-check -x "$dsc" "$work/src"

# Qt's mkspec calls the compilers by their plain names; these pick the posix
# thread model without changing the machine's alternatives.
mkdir "$work/bin"
for tool in gcc g++; do
  ln -s "/usr/bin/x86_64-w64-mingw32-$tool-posix" "$work/bin/x86_64-w64-mingw32-$tool"
done
export PATH="$work/bin:$PATH"

# -O1 instead of -O2 and -O3: this Qt only runs the tests, and compiles in
# less time so.
sed -i 's/^\(QMAKE_CFLAGS_OPTIMIZE\(_FULL\)\? *=\) -O[23]$/\1 -O1/' "$work/src/mkspecs/common/gcc-base.conf"

mkdir "$work/build" && cd "$work/build"
# MAKEFLAGS makes configure's own qmake bootstrap parallel (about 4x faster).
step configure env MAKEFLAGS="-j$jobs" "$work/src/configure" -prefix "$prefix" \
  -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- \
  -opensource -confirm-license -release -shared \
  -nomake examples -nomake tests \
  -no-gui -no-widgets -no-opengl -no-dbus -no-icu -no-zstd \
  -openssl-linked OPENSSL_INCDIR="$openssl/include" OPENSSL_LIBDIR="$openssl/lib" \
  OPENSSL_LIBS="-lssl -lcrypto" \
  -qt-zlib -qt-pcre -qt-doubleconversion \
  -no-feature-sql -no-feature-xml -no-feature-concurrent \
  -no-feature-itemmodel -no-feature-mimetype -no-feature-big_codecs \
  -no-feature-animation -no-feature-statemachine -no-feature-xmlstream \
  -no-feature-sharedmemory -no-feature-systemsemaphore \
  -no-feature-jalalicalendar -no-feature-hijricalendar -no-feature-islamiccivilcalendar \
  -no-feature-ftp -no-feature-networkdiskcache -no-feature-bearermanagement \
  -no-feature-localserver -no-feature-dnslookup -no-feature-sspi -no-feature-topleveldomain \
  -no-feature-udpsocket -no-feature-settings -no-feature-filesystemwatcher
step make make -j"$jobs"
step install make install
