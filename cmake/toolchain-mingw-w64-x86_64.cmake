# Cross-compiling for Windows x86_64 with Debian's MinGW-w64 GCC, posix
# thread model (GCC 12's win32 model has no std::thread). Tests run under
# Wine: ctest starts each test program through scripts/mingw/wine-run.sh.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
#         -DLOGUPLOAD_MINGW_PREFIXES="QT_PREFIX;LIBDEFLATE_PREFIX"
#
# LOGUPLOAD_MINGW_PREFIXES names the install prefixes of the libraries built
# for MinGW (scripts/windows.sh builds and passes them): packages, libraries
# and headers are looked for there and in Debian's MinGW sysroot only, never
# in the host's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${LOGUPLOAD_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian ships zlib for MinGW both ways; the static one leaves no zlib1.dll
# to ship beside the libraries.
set(ZLIB_USE_STATIC_LIBS ON)

# pkg-config sees the .pc files of the sysroot and those prefixes alone. Not
# from inside a try_compile, which reads this file again in the same process
# without the prefixes.
get_property(_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _in_try_compile)
  set(_pc_dirs /usr/${_mingw}/lib/pkgconfig)
  foreach(_prefix IN LISTS LOGUPLOAD_MINGW_PREFIXES)
    list(APPEND _pc_dirs ${_prefix}/lib/pkgconfig)
  endforeach()
  string(REPLACE ";" ":" _pc_dirs "${_pc_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_pc_dirs}")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# The DLLs a test program needs besides the project's own, which the build
# puts beside the programs: Qt's, GCC's runtime (libstdc++, libgcc_s,
# winpthread's in the sysroot).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_gcc_runtime_dir "${_libstdcxx}" DIRECTORY)
set(_dll_dirs ${_gcc_runtime_dir} /usr/${_mingw}/lib)
foreach(_prefix IN LISTS LOGUPLOAD_MINGW_PREFIXES)
  if(EXISTS ${_prefix}/bin)
    list(APPEND _dll_dirs ${_prefix}/bin)
  endif()
endforeach()
string(REPLACE ";" ":" LOGUPLOAD_WINE_DLL_DIRS "${_dll_dirs}")
# A Wine prefix of the build's own, made on first use. A test that needs a
# prefix to itself runs through LOGUPLOAD_WINE_RUN with another one.
set(LOGUPLOAD_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/mingw/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LOGUPLOAD_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix ${LOGUPLOAD_WINE_DLL_DIRS})
