# What the project's Windows DLLs and programs carry besides their code:
#   logupload_windows_binary(TARGET DESCRIPTION)
# gives TARGET a version resource made from version.rc.in (the project's
# version as file and product version, the file's own name, DESCRIPTION),
# and with MinGW makes a file of its debug information beside the build
# ($<build>/debug/NAME.debug) whenever it is linked, which install.cmake
# installs beside the stripped file. Call it after the target's
# OUTPUT_NAME is set: the names are the file's.
set(_logupload_version_rc_template ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

function(logupload_windows_binary target description)
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(LOGUPLOAD_RC_FILE_TYPE VFT_DLL)
    set(LOGUPLOAD_RC_INTERNAL_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}${name})
    set(LOGUPLOAD_RC_FILE_NAME ${LOGUPLOAD_RC_INTERNAL_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX})
  elseif(type STREQUAL "EXECUTABLE")
    set(LOGUPLOAD_RC_FILE_TYPE VFT_APP)
    set(LOGUPLOAD_RC_INTERNAL_NAME ${name})
    set(LOGUPLOAD_RC_FILE_NAME ${name}${CMAKE_EXECUTABLE_SUFFIX})
  else()
    message(FATAL_ERROR "${target} is a ${type}, neither a DLL nor a program")
  endif()
  set(LOGUPLOAD_RC_DESCRIPTION "${description}")
  set(rc ${PROJECT_BINARY_DIR}/version_resources/${target}.rc)
  configure_file(${_logupload_version_rc_template} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})

  if(MINGW)
    set(debug ${PROJECT_BINARY_DIR}/debug/${LOGUPLOAD_RC_FILE_NAME}.debug)
    add_custom_command(OUTPUT ${debug}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debug
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
      DEPENDS ${target}
      VERBATIM)
    add_custom_target(${target}_debug_file ALL DEPENDS ${debug})
    set_property(TARGET ${target} PROPERTY LOGUPLOAD_DEBUG_FILE ${debug})
    set_property(GLOBAL APPEND PROPERTY LOGUPLOAD_SPLIT_DEBUG_TARGETS ${target})
  endif()
endfunction()
