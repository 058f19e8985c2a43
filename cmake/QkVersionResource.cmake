# qk_add_version_resource(TARGET "description")
#
# Gives a Win32 DLL or program a version resource: file and product version
# from project(VERSION), the description, the original file name and the
# internal name (the file name without its extension), so that Windows shows
# which release a file belongs to. Does nothing outside the Win32 build.
# Call it after the target is defined, from any directory.
include_guard(GLOBAL)

function(qk_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  if(description MATCHES "[\"\\\\]")
    message(FATAL_ERROR "qk_add_version_resource(${target}): the description must not hold quotes or backslashes")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(QK_RC_FILE_TYPE VFT_DLL)
    set(suffix ".dll")
  elseif(type STREQUAL "EXECUTABLE")
    set(QK_RC_FILE_TYPE VFT_APP)
    set(suffix ".exe")
  else()
    message(FATAL_ERROR "qk_add_version_resource(${target}): only DLLs and programs carry a version resource")
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  get_target_property(prefix ${target} PREFIX)
  if(prefix STREQUAL "prefix-NOTFOUND" AND type STREQUAL "SHARED_LIBRARY")
    set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
  elseif(NOT prefix)
    set(prefix "")
  endif()
  set(QK_RC_INTERNAL_NAME "${prefix}${name}")
  set(QK_RC_FILE_NAME "${QK_RC_INTERNAL_NAME}${suffix}")
  # The release is the top-level project's, whichever directory calls.
  set(QK_RC_PRODUCT ${CMAKE_PROJECT_NAME})
  set(QK_RC_VERSION ${CMAKE_PROJECT_VERSION})
  set(QK_RC_VERSION_WORDS
    "${CMAKE_PROJECT_VERSION_MAJOR},${CMAKE_PROJECT_VERSION_MINOR},${CMAKE_PROJECT_VERSION_PATCH},0")
  set(QK_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_BINARY_DIR}/version-resources/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
