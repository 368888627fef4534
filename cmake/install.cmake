# Install rules: headers, both shared libraries, the command-line host, a
# CMake package (find_package(LogUploadQt5) -> LogUpload::logupload) and a
# pkg-config file, under the names of this build's Qt (qt_flavour.cmake),
# and for the Qt 5 build the same two under their first names, LogUpload and
# logupload.pc, each of which only hands over to the Qt-named one.
# The package files locate the prefix from where they lie, so an installed
# tree can be moved or installed with `cmake --install --prefix`.
include(CMakePackageConfigHelpers)

set(LOGUPLOAD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${LOGUPLOAD_PACKAGE_NAME})

# liblogupload finds libbrevak beside itself, and the tool finds both, wherever
# the prefix ends up; the linker of a consumer follows the same path.
file(RELATIVE_PATH _logupload_bin_to_lib
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(logupload PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(logupload_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_logupload_bin_to_lib}")

install(TARGETS logupload brevak EXPORT LogUploadTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS logupload_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# MinGW: the DLLs and the program go in stripped (a twentieth of their size,
# and no paths of the build machine), and their debug information into
# files of their own, NAME.debug in lib/debug, component "debug"
# (windows_binaries.cmake makes them). Each stripped file names its debug
# file and that file's CRC (.gnu_debuglink), so gdb or addr2line given the
# stripped file with the debug file beside it (or in a .debug folder there)
# symbolise a crash address. Also after `cmake --install --strip`, which
# strips them first, and when only the default component is installed.
get_property(_logupload_split_targets GLOBAL PROPERTY LOGUPLOAD_SPLIT_DEBUG_TARGETS)
foreach(target IN LISTS _logupload_split_targets)
  get_target_property(debug ${target} LOGUPLOAD_DEBUG_FILE)
  install(FILES ${debug} DESTINATION ${CMAKE_INSTALL_LIBDIR}/debug COMPONENT debug)
  install(CODE "
    set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all \"\${installed}\" RESULT_VARIABLE failed)
    if(NOT failed)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" \"--add-gnu-debuglink=${debug}\" \"\${installed}\"
                      RESULT_VARIABLE failed)
    endif()
    if(failed)
      message(FATAL_ERROR \"\${installed}: stripping it or naming its debug file failed\")
    endif()")
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/logupload/logupload.h
  ${PROJECT_SOURCE_DIR}/logupload/logupload_export.h
  ${PROJECT_SOURCE_DIR}/logupload/loguploader.h
  ${PROJECT_SOURCE_DIR}/logupload/loguploadresult.h
  ${LOGUPLOAD_GENERATED_INCLUDEDIR}/logupload/logupload_version.h
  DESTINATION ${LOGUPLOAD_INSTALL_INCLUDEDIR}/logupload)
install(FILES ${PROJECT_SOURCE_DIR}/brevak/brevak.h ${PROJECT_SOURCE_DIR}/brevak/brevakcontrol.h
  DESTINATION ${LOGUPLOAD_INSTALL_INCLUDEDIR}/brevak)

# The targets are LogUpload::logupload and LogUpload::brevak in either
# package, so a consumer switches Qt by the package it finds alone.
install(EXPORT LogUploadTargets NAMESPACE LogUpload:: DESTINATION ${LOGUPLOAD_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LogUploadConfig.cmake.in
  ${PROJECT_BINARY_DIR}/${LOGUPLOAD_PACKAGE_NAME}Config.cmake
  INSTALL_DESTINATION ${LOGUPLOAD_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${LOGUPLOAD_PACKAGE_NAME}ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/${LOGUPLOAD_PACKAGE_NAME}Config.cmake
              ${PROJECT_BINARY_DIR}/${LOGUPLOAD_PACKAGE_NAME}ConfigVersion.cmake
  DESTINATION ${LOGUPLOAD_CMAKE_DIR})
if(LOGUPLOAD_PACKAGE_FIRST_NAME)
  set(_logupload_first ${PROJECT_BINARY_DIR}/${LOGUPLOAD_PACKAGE_FIRST_NAME})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/LogUploadFirstNameConfig.cmake.in
    ${_logupload_first}Config.cmake @ONLY)
  write_basic_package_version_file(${_logupload_first}ConfigVersion.cmake COMPATIBILITY SameMajorVersion)
  install(FILES ${_logupload_first}Config.cmake ${_logupload_first}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${LOGUPLOAD_PACKAGE_FIRST_NAME})
endif()

set(LOGUPLOAD_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH _logupload_pc_to_prefix
  ${CMAKE_INSTALL_PREFIX}/${LOGUPLOAD_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" LOGUPLOAD_PC_PREFIX "\${pcfiledir}/${_logupload_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/logupload.pc.in ${PROJECT_BINARY_DIR}/${LOGUPLOAD_PKGCONFIG_NAME}.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${LOGUPLOAD_PKGCONFIG_NAME}.pc DESTINATION ${LOGUPLOAD_PKGCONFIG_DIR})
if(LOGUPLOAD_PKGCONFIG_FIRST_NAME)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/logupload-first-name.pc.in
    ${PROJECT_BINARY_DIR}/${LOGUPLOAD_PKGCONFIG_FIRST_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${LOGUPLOAD_PKGCONFIG_FIRST_NAME}.pc
    DESTINATION ${LOGUPLOAD_PKGCONFIG_DIR})
endif()
