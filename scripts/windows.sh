#!/usr/bin/env bash
# Builds the project for Windows x86_64 with Debian's MinGW-w64 compilers,
# against Qt 5 and against Qt 6, and runs its test suite under Wine for each:
# installs what is missing, builds OpenSSL 3, Qt 5 and Qt 6 (both linked to
# that OpenSSL; Qt 6 with Schannel too) and libdeflate for MinGW from
# Debian's source packages (once: they are kept under CACHE_DIR, keyed by
# their versions and their recipes), then configures, builds and runs ctest
# for each Qt in a build folder of its own.
#   BUILD_DIR    default build-windows; the Qt 6 build goes to BUILD_DIR-qt6
#   LOGUPLOAD_QT_MAJORS  default "5 6"
#   CACHE_DIR    default ${XDG_CACHE_HOME:-~/.cache}/logupload-mingw
#   JOBS         default: every core
#   CTEST_ARGS   passed to ctest
#   LINUX_BUILD  a Linux build folder of this tree (default build, the one
#                scripts/test.sh makes), if there is one: the host test then
#                compares each Windows build's archives with its own
# The build keeps going past a failing target, and the tests that were built
# still run, so that one run shows everything that is left to do; the script
# fails when a build or a test failed.
. "$(dirname "$0")/common.sh"
repo=$(pwd)
base=${BUILD_DIR:-build-windows}
cache=${CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/logupload-mingw}

# Its status is the command's, so that a failing step fails the run.
timed() {
  local label=$1 t0=$SECONDS status=0; shift
  echo "== $label"
  "$@" || status=$?
  echo "== $label: $((SECONDS - t0)) s"
  return $status
}

timed "packages" bash scripts/mingw/install-deps.sh

mkdir -p "$cache/sources"
# One run at a time fills the cache.
exec 9>"$cache/.lock"
flock 9

# As root, apt would fall back from its _apt user, which can't write to the
# cache, with a warning on every download.
apt_source() {
  if [ "$(id -u)" -eq 0 ]; then apt-get -o APT::Sandbox::User=root source "$@"; else apt-get source "$@"; fi
}

# What the libraries are built with is part of their key.
toolchain=$(dpkg-query -W -f='${Package}=${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)

# Prints the prefix that holds source package PACKAGE built by the recipe
# (the script and its arguments), building it first unless it is cached.
# The newest version apt lists is taken; when the mirror no longer has it
# (security updates replace each other), the next older one.
prefix_of() {
  local name=$1 package=$2; shift 2
  local key version prefix
  key=$( { cat "$1"; echo "${*:2}" "$toolchain"; } | sha256sum | cut -c1-12)
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -u -V -r); do
    prefix="$cache/$name-${version#*:}-$key"
    if [ -e "$prefix/.complete" ]; then
      echo "== $name $version: cached in $prefix" >&2
      echo "$prefix"
      return 0
    fi
    if ! (cd "$cache/sources" && apt_source --download-only -qq "$package=$version") >/dev/null 2>&1; then
      echo "== $name $version: not to be had from the mirror, trying an older version" >&2
      continue
    fi
    echo "== $name $version: building into $prefix" >&2
    rm -rf "$prefix"
    local t0=$SECONDS
    bash "$@" "$cache/sources/${package}_${version#*:}.dsc" "$prefix" >&2
    touch "$prefix/.complete"
    echo "== $name $version: built in $((SECONDS - t0)) s" >&2
    # Builds of other versions or recipes are of no further use.
    find "$cache" -maxdepth 1 -name "$name-*" ! -path "$prefix" -exec rm -rf {} +
    echo "$prefix"
    return 0
  done
  echo "no source package $package could be had: are deb-src lines in apt's sources?" >&2
  return 1
}

t0=$SECONDS
openssl=$(prefix_of openssl openssl scripts/mingw/build-openssl.sh)
# The Qt builds name the OpenSSL prefix, so a new OpenSSL is a new key.
qt5=$(prefix_of qt5 qtbase-opensource-src scripts/mingw/build-qt5.sh "$openssl")
qt6=$(prefix_of qt6 qt6-base scripts/mingw/build-qt6.sh "$openssl")
libdeflate=$(prefix_of libdeflate libdeflate scripts/mingw/build-c-lib.sh libdeflate)
echo "== libraries for MinGW: $((SECONDS - t0)) s"
exec 9>&-

linux_build=${LINUX_BUILD:-build}
compare="-DLOGUPLOAD_LINUX_BUILD="
if [ -x "$linux_build/tests/host/host_program" ]; then
  compare="-DLOGUPLOAD_LINUX_BUILD=$(cd "$linux_build" && pwd)"
fi

status=0
for major in ${LOGUPLOAD_QT_MAJORS:-5 6}; do
  build=$(build_folder "$base" "$major")
  qt=$qt5
  [ "$major" = 5 ] || qt=$qt6
  timed "Qt $major: configure $build" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-w64-x86_64.cmake" \
    -DLOGUPLOAD_QT_MAJOR="$major" -DLOGUPLOAD_MINGW_PREFIXES="$qt;$openssl;$libdeflate" \
    -DLOGUPLOAD_BUILD_BENCH=OFF $compare ${CMAKE_ARGS:-}
  keep_going=-k
  if grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then keep_going="-k 0"; fi
  timed "Qt $major: build" cmake --build "$build" -j "$JOBS" -- $keep_going || status=1
  timed "Qt $major: tests under Wine" ctest --test-dir "$build" --output-on-failure -j "$JOBS" ${CTEST_ARGS:-} ||
    status=1
  # The tests' Wine servers would wait half a minute for more.
  for prefix in "$build"/wineprefix*/; do
    if [ -d "$prefix" ]; then WINEPREFIX="$repo/$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  done
done
exit $status
