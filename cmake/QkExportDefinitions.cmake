# qk_export_definitions(SOURCE_DEF OUT_VAR)
#
# The module-definition file of a Windows DLL as this build's width needs it,
# in OUT_VAR. The 32-bit build takes SOURCE_DEF as written: its names carry
# the stdcall argument sizes (TK_ConnectDev@8), which the import libraries
# map to the undecorated exports. x64 has one calling convention and no such
# decorations, so the 64-bit build takes a copy without them (export numbers,
# names and NONAME kept), made when CMake configures and again whenever
# SOURCE_DEF changes.
include_guard(GLOBAL)

function(qk_export_definitions source out_var)
  if(NOT QK_WINDOWS_WIDTH STREQUAL "win64")
    set(${out_var} ${source} PARENT_SCOPE)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  # "Name@8 @1" and "Name=Name@20 @1": the @ right after a name is a
  # decoration; an export number is preceded by a blank.
  string(REGEX REPLACE "([A-Za-z0-9_])@[0-9]+" "\\1" text "${text}")
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_BINARY_DIR}/export-definitions/${name})
  set(content "; x64 copy of ${name}: the same exports and numbers without stdcall decorations.\n${text}")
  set(old "")
  if(EXISTS ${copy})
    file(READ ${copy} old)
  endif()
  if(NOT old STREQUAL content)  # unchanged: nothing that depends on it is rebuilt
    file(WRITE ${copy} "${content}")
  endif()
  set(${out_var} ${copy} PARENT_SCOPE)
endfunction()
