#!/usr/bin/env bash
# Builds a plain C library that Debian packages for Linux only as a static
# library for Windows x86_64, from Debian's source package (its patches
# applied), and installs it with its headers and a pkg-config file.
#   build-c-lib.sh libdeflate DSC PREFIX      (JOBS: parallel jobs)
set -euo pipefail
name=$1
dsc=$(realpath "$2")
prefix=$3
jobs=${JOBS:-$(nproc)}
cc=x86_64-w64-mingw32-gcc-posix

case $name in
  libdeflate)
    sources=(lib/*.c lib/x86/*.c)
    headers=(libdeflate.h)
    headerdir=.
    cflags=(-O2 -std=c99 -fomit-frame-pointer -I.)
    library=deflate
    pc_cflags='-I${includedir}'
    pc_libs='-L${libdir} -ldeflate'
    version_of() { sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$1/libdeflate.h"; } ;;
  *)
    echo "unknown library: $name" >&2; exit 2 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/logupload-$name-mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT
# dpkg-source applies debian/patches; apt has already checked the files.
dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null
cd "$work/src"
# Resolve the globs here, in the source tree.
eval "sources=(${sources[*]})"
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -I{} sh -c "$cc ${cflags[*]} -c {} -o \"$work/\$(echo {} | tr / _).o\""
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include/$headerdir"
x86_64-w64-mingw32-ar rcs "$prefix/lib/lib$library.a" "$work"/*.o
cp "${headers[@]}" "$prefix/include/$headerdir/"
cat > "$prefix/lib/pkgconfig/$name.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $name
Description: $name for Windows x86_64 (static, MinGW-w64)
Version: $(version_of .)
Cflags: $pc_cflags
Libs: $pc_libs
PC
