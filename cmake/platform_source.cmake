# Platform code lives in files named for the platform they serve,
# NAME_windows.cpp and NAME_posix.cpp; this adds the one for the platform
# being built to TARGET.
function(target_platform_source target name)
  if(WIN32)
    target_sources(${target} PRIVATE ${name}_windows.cpp)
  else()
    target_sources(${target} PRIVATE ${name}_posix.cpp)
  endif()
endfunction()
