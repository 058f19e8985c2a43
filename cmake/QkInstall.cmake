# What `cmake --install` lays out, for the Windows builds (32-bit and x64,
# each of its own width throughout) and for the native one:
#
#   bin/                   QK_KeyDev.dll (native: none), qkey, vtoken
#   vtoken/                the virtual token: the three drop-in vendor DLLs
#                          (native: libvtoken.so), kept apart from bin/ so
#                          that nobody takes them for the token's own
#   bin/qkbridge32.exe,    x64 only: the bridge to 32-bit vendor libraries
#   vtoken32/              and the 32-bit virtual token behind it
#   include/               the public header and the result-code table
#   lib/                   Windows: libQK_KeyDev.dll.a (mingw-w64) and
#                          QK_KeyDev.lib (Microsoft toolchain); native:
#                          libQK_KeyDev.so
#   lib/cmake/QkKeyDev/    find_package(QkKeyDev): QkKeyDev::QkKeyDev
#   QK_KeyDev.def          Windows only: the export numbers
#   README.md              the tree's own README (cmake/release/README-*.md):
#                          its folders, the tools on the virtual token and on
#                          a real one, the examples; its links stay inside
#   share/doc/QK_KeyDev/   API reference (html), changes (the virtual
#                          token in full and testing.md: cmake/QkTestKit.cmake)
#   examples/              a C and a C++ program with their CMake projects
#   bindings/              the Python wheel and QkKeyDev.cs (bindings/CMakeLists.txt)
#
# The tools' man pages and completion come from their own install rules.
# cmake/QkPackage.cmake packs exactly this tree.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(QK_INSTALL_DOC_DIR share/doc/${PROJECT_NAME})
set(QK_INSTALL_CMAKE_DIR lib/cmake/QkKeyDev)
set(_qk_release ${PROJECT_SOURCE_DIR}/cmake/release)

if(WIN32)
  # The import library for the Microsoft toolchain, from the same .def as the
  # mingw-w64 one: each decorated stdcall name (_TK_ConnectDev@8) imports the
  # undecorated export (TK_ConnectDev), as the DLL is linked with --kill-at;
  # on x64 the names are the same.
  find_program(QK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED
    DOC "llvm-dlltool (Debian package llvm), which writes QK_KeyDev.lib")
  set(QK_MSVC_IMPORT_LIB ${CMAKE_BINARY_DIR}/lib/QK_KeyDev.lib)
  set(_qk_def ${QK_KEYDEV_DEF})
  # llvm-dlltool's name for the width's machine (cmake/QkTestKit.cmake too).
  if(QK_WINDOWS_WIDTH STREQUAL "win64")
    set(QK_LLVM_DLLTOOL_MACHINE i386:x86-64)
  else()
    set(QK_LLVM_DLLTOOL_MACHINE i386)
  endif()
  add_custom_command(OUTPUT ${QK_MSVC_IMPORT_LIB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${QK_LLVM_DLLTOOL} -m ${QK_LLVM_DLLTOOL_MACHINE} -k -D QK_KeyDev.dll -d ${_qk_def} -l ${QK_MSVC_IMPORT_LIB}
    DEPENDS ${_qk_def}
    COMMENT "import library QK_KeyDev.lib for the Microsoft toolchain")
  add_custom_target(qk_keydev_msvc_import_lib ALL DEPENDS ${QK_MSVC_IMPORT_LIB})

  # The DLL goes as a file: its target's own import library names the
  # undecorated exports only; the one installed is the dlltool one.
  install(FILES $<TARGET_FILE:QK_KeyDev> DESTINATION bin)
  install(TARGETS qkey vtoken_tool RUNTIME DESTINATION bin)
  install(FILES $<TARGET_FILE:QK_CardCmd> $<TARGET_FILE:Pemoex> $<TARGET_FILE:qkreader> DESTINATION vtoken)
  install(FILES ${CMAKE_BINARY_DIR}/src/libQK_KeyDev_imports.a DESTINATION lib RENAME libQK_KeyDev.dll.a)
  install(FILES ${QK_MSVC_IMPORT_LIB} DESTINATION lib)
  install(FILES ${_qk_def} DESTINATION .)
  if(QK_WINDOWS_WIDTH STREQUAL "win64")
    # The bridge and the 32-bit virtual token come from the win32 tree
    # (QK_WIN32_BUILD_DIR), which scripts/test.sh and the release build first.
    install(FILES ${QK_WIN32_BUILD_DIR}/bin/qkbridge32.exe DESTINATION bin)
    install(FILES ${QK_WIN32_BUILD_DIR}/bin/QK_CardCmd.dll ${QK_WIN32_BUILD_DIR}/bin/Pemoex.dll
      ${QK_WIN32_BUILD_DIR}/bin/qkreader.dll DESTINATION vtoken32)
  endif()
  set(QK_CONFIG_TEMPLATE ${_qk_release}/QkKeyDevConfig-win32.cmake.in)
  # One README for both widths; what differs is said here.
  set(_qk_readme ${_qk_release}/README-win32.md)
  if(QK_WINDOWS_WIDTH STREQUAL "win64")
    set(QK_BUNDLE_WINDOWS "64-bit Windows (x64)")
    set(QK_BUNDLE_WINE wine64)
    set(QK_BUNDLE_DOTNET_PLATFORM x64)
    set(QK_BUNDLE_REAL_TOKEN " The token's vendor\nlibraries are 32-bit: without x64 ones, the x64 library and `qkey.exe`\nreach them through `bin\\qkbridge32.exe`, a 32-bit program they start\nbeside themselves, one per process, which loads them beside itself first,\nthen from the system folders and `PATH`. Without either, every function\nanswers as without a token.\n\n**Through the bridge on the virtual token**: put `vtoken32` on `PATH`\ninstead of `vtoken` (`export WINEPATH=\"Z:$PWD/vtoken32\"` under Wine): the\nlibrary finds no x64 vendor library and starts the bridge. The x64\n`vtoken` in process stays the fast route for test suites.")
    set(QK_BUNDLE_BIN_EXTRA "; `qkbridge32.exe`, the 32-bit program through which the x64 DLL reaches 32-bit vendor libraries")
    set(QK_BUNDLE_ROWS_EXTRA "| `vtoken32/` | the 32-bit virtual token, for the bridge route: `QK_CardCmd.dll`, `Pemoex.dll` and `qkreader.dll` as `qkbridge32.exe` loads them |\n")
    set(QK_BUNDLE_BUILD_FOR "Build for 64-bit Windows (x64): the DLL is x64, and the package refuses a\n32-bit project (the win32 bundle is the one for 32-bit programs). Every\nfunction is `__stdcall` and the reader-change callback `__cdecl` in the\nheader, which x64, with its one calling convention, takes as they come.\nThe DLL loads the vendor libraries at the first call that needs them and\nkeeps what it found until it is unloaded (`qk_keydev.h`, \"Widths\").")
  else()
    set(QK_BUNDLE_WINDOWS "32-bit Windows")
    set(QK_BUNDLE_WINE wine32)
    set(QK_BUNDLE_DOTNET_PLATFORM x86)
    set(QK_BUNDLE_REAL_TOKEN "")
    set(QK_BUNDLE_BIN_EXTRA "")
    set(QK_BUNDLE_ROWS_EXTRA "")
    set(QK_BUNDLE_BUILD_FOR "Build for 32-bit Windows (x86): the DLL is 32-bit, and the package refuses\na 64-bit project (the win64 bundle is the one for 64-bit programs). Every\nfunction is `__stdcall`; the reader-change callback is `__cdecl`.")
  endif()
else()
  # Natively the library and the virtual token are shared libraries, as on
  # Windows: libQK_KeyDev.so takes the vendor functions from libvtoken.so
  # (found beside, in ../vtoken), so that a program and the library share
  # one virtual token. Each exports only its interface (version scripts).
  set(_qk_stub ${CMAKE_BINARY_DIR}/release/shared_library_stub.c)
  file(CONFIGURE OUTPUT ${_qk_stub} CONTENT
    "/* CMake wants a source for a shared library made of whole archives. */\nint qk_shared_library_stub;\n")

  add_library(vtoken_shared SHARED ${_qk_stub})
  target_link_libraries(vtoken_shared PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vtoken>")
  target_link_options(vtoken_shared PRIVATE -Wl,--version-script=${_qk_release}/vtoken.map)
  set_target_properties(vtoken_shared PROPERTIES OUTPUT_NAME vtoken
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/vtoken-lib
    LINK_DEPENDS ${_qk_release}/vtoken.map)

  # The library's layers are linked as archive files, without their usage
  # requirements, which would bring the virtual token in a second time.
  set(_qk_layers qk_filestore qk_certs qk_pin qk_device qk_session qk_cardcmd qk_platform qk_crypto)
  set(_qk_layer_files)
  foreach(layer ${_qk_layers})
    list(APPEND _qk_layer_files $<TARGET_FILE:${layer}>)
  endforeach()
  find_package(Threads REQUIRED)
  add_library(QK_KeyDev_shared SHARED ${PROJECT_SOURCE_DIR}/src/platform/library_entry_host.cpp)
  target_include_directories(QK_KeyDev_shared PRIVATE ${QK_INCLUDE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(QK_KeyDev_shared PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:qk_frame> -Wl,--no-whole-archive
    -Wl,--start-group ${_qk_layer_files} -Wl,--end-group
    vtoken_shared Threads::Threads)
  add_dependencies(QK_KeyDev_shared qk_frame ${_qk_layers})
  target_link_options(QK_KeyDev_shared PRIVATE -Wl,--version-script=${_qk_release}/QK_KeyDev.map)
  set_target_properties(QK_KeyDev_shared PROPERTIES OUTPUT_NAME QK_KeyDev
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    INSTALL_RPATH "$ORIGIN/../vtoken"
    LINK_DEPENDS ${_qk_release}/QK_KeyDev.map)

  install(TARGETS qkey vtoken_tool RUNTIME DESTINATION bin)
  install(TARGETS QK_KeyDev_shared LIBRARY DESTINATION lib)
  install(TARGETS vtoken_shared LIBRARY DESTINATION vtoken)
  set(QK_CONFIG_TEMPLATE ${_qk_release}/QkKeyDevConfig-native.cmake.in)
  set(_qk_readme ${_qk_release}/README-native.md)
endif()

install(FILES ${_qk_release}/vtoken-README.txt DESTINATION vtoken RENAME README.txt)
install(FILES ${QK_INCLUDE_DIR}/qk_keydev.h ${QK_INCLUDE_DIR}/qk_result_codes.h DESTINATION include)

set(QK_BIN_DIR bin)
set(QK_LIB_DIR lib)
set(QK_HEADER_DIR include)
set(QK_VTOKEN_DIR vtoken)
configure_package_config_file(${QK_CONFIG_TEMPLATE} ${CMAKE_BINARY_DIR}/release/QkKeyDevConfig.cmake
  INSTALL_DESTINATION ${QK_INSTALL_CMAKE_DIR}
  PATH_VARS QK_BIN_DIR QK_LIB_DIR QK_HEADER_DIR QK_VTOKEN_DIR)
# The same major version, and the same pointer size: a 64-bit project cannot
# use the 32-bit DLL nor a 32-bit project the x64 one, so that with both
# bundles on CMAKE_PREFIX_PATH find_package takes the one of the project's
# width.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/release/QkKeyDevConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/release/QkKeyDevConfig.cmake ${CMAKE_BINARY_DIR}/release/QkKeyDevConfigVersion.cmake
  DESTINATION ${QK_INSTALL_CMAKE_DIR})

configure_file(${_qk_readme} ${CMAKE_BINARY_DIR}/release/README.md @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/release/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/changes.md DESTINATION ${QK_INSTALL_DOC_DIR})
install(DIRECTORY ${QK_API_REFERENCE_DIR}/ DESTINATION ${QK_INSTALL_DOC_DIR}/html)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)
