# The test kit in the install tree, beside what cmake/QkInstall.cmake lays
# out: what an application's tests need to drive the virtual token from
# their own process.
#
#   include/vtoken_control.h      the control interface (C, documented in the
#                                 API reference)
#   lib/libvtoken_control.dll.a   Windows: its import libraries for mingw-w64
#   lib/vtoken_control.lib        and the Microsoft toolchain (QK_CardCmd.dll),
#                                 of the build's width
#   lib/pkgconfig/                native: qk_keydev.pc, qk_vtoken_control.pc
#   share/doc/QK_KeyDev/          vtoken.md (the virtual token in full),
#                                 testing.md (testing an application on it)
#   examples/testing/             a C++ test suite of an application (with the
#                                 other examples)
#
# The CMake package's QkKeyDev::VirtualTokenControl links the control
# interface (cmake/release/QkKeyDevConfig-*.cmake.in).
include_guard(GLOBAL)

install(FILES ${PROJECT_SOURCE_DIR}/vtoken/include/vtoken_control.h DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/vtoken/README.md DESTINATION ${QK_INSTALL_DOC_DIR} RENAME vtoken.md)
install(FILES ${PROJECT_SOURCE_DIR}/docs/testing.md DESTINATION ${QK_INSTALL_DOC_DIR})

if(WIN32)
  # The control functions are the Vt exports of QK_CardCmd.def (not its
  # card operations, nor the internal exports of the two thin DLLs), taken
  # by name: cdecl names need no decoration.
  set(_qk_card_def ${PROJECT_SOURCE_DIR}/vtoken/win32/QK_CardCmd.def)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qk_card_def})
  file(STRINGS ${_qk_card_def} _qk_control_lines REGEX "^[ \t]*Vt[A-Za-z]+ @[0-9]+")
  set(_qk_control_def_text "; The virtual token's control interface, by name (made from QK_CardCmd.def).\nLIBRARY QK_CardCmd.dll\nEXPORTS\n")
  foreach(line ${_qk_control_lines})
    string(REGEX REPLACE "^[ \t]*(Vt[A-Za-z]+) @[0-9]+.*" "\\1" name "${line}")
    if(NOT name MATCHES "^VtInternal")
      string(APPEND _qk_control_def_text "  ${name}\n")
    endif()
  endforeach()
  set(QK_CONTROL_DEF ${CMAKE_BINARY_DIR}/release/vtoken_control.def)
  file(CONFIGURE OUTPUT ${QK_CONTROL_DEF} CONTENT "${_qk_control_def_text}")

  set(QK_CONTROL_MINGW_LIB ${CMAKE_BINARY_DIR}/lib/libvtoken_control.dll.a)
  set(QK_CONTROL_MSVC_LIB ${CMAKE_BINARY_DIR}/lib/vtoken_control.lib)
  add_custom_command(OUTPUT ${QK_CONTROL_MINGW_LIB} ${QK_CONTROL_MSVC_LIB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${CMAKE_DLLTOOL} -d ${QK_CONTROL_DEF} -l ${QK_CONTROL_MINGW_LIB}
    COMMAND ${QK_LLVM_DLLTOOL} -m ${QK_LLVM_DLLTOOL_MACHINE} -D QK_CardCmd.dll -d ${QK_CONTROL_DEF} -l ${QK_CONTROL_MSVC_LIB}
    DEPENDS ${QK_CONTROL_DEF}
    COMMENT "import libraries of the virtual token's control interface")
  add_custom_target(qk_vtoken_control_import_libs ALL DEPENDS ${QK_CONTROL_MINGW_LIB} ${QK_CONTROL_MSVC_LIB})
  install(FILES ${QK_CONTROL_MINGW_LIB} ${QK_CONTROL_MSVC_LIB} DESTINATION lib)
else()
  # Relocatable: the prefix is found from the file's own place, so that an
  # unpacked tarball works wherever it lies.
  foreach(pc qk_keydev qk_vtoken_control)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/release/${pc}.pc.in ${CMAKE_BINARY_DIR}/release/${pc}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/release/${pc}.pc DESTINATION lib/pkgconfig)
  endforeach()
endif()
