# qk_add_gtest(NAME SOURCES src... [LIBS lib...] [WINE_ONLY] [NATIVE_ONLY])
#
# Builds a GoogleTest program and registers it with CTest. In the Win32 build
# the program runs under Wine, in the test run's own prefix (see
# tests/wine/wine_prefix.sh), with the virtual token's image folder private to
# the test.
if(WIN32)
  if(NOT TARGET gtest)
    # Debian ships GoogleTest as sources (package googletest); the Win32
    # tests build them with the cross compiler.
    find_path(QK_GOOGLETEST_DIR NAMES src/gtest-all.cc include/gtest/gtest.h
      HINTS /usr/src/googletest/googletest NO_CMAKE_FIND_ROOT_PATH REQUIRED
      DOC "GoogleTest's source folder (the one holding src/gtest-all.cc)")
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    add_subdirectory(${QK_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  set(QK_GTEST_LIBS gtest gtest_main)
  set(QK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  # What every Wine process of the test run gets: the run's own prefix, a
  # 64-bit one that runs 32-bit and 64-bit programs side by side (wine64
  # beside wine32; Debian's Wine 8 makes one by default once wine64 is
  # installed, stated here so that no setting elsewhere changes it), no debug
  # output, and no Mono or Gecko installer at the first start.
  set(QK_WINE_ENVIRONMENT "WINEPREFIX=${QK_WINE_PREFIX};WINEARCH=win64;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
else()
  find_package(GTest REQUIRED)
  set(QK_GTEST_LIBS GTest::gtest GTest::gtest_main)
endif()

function(qk_add_gtest name)
  cmake_parse_arguments(ARG "WINE_ONLY;NATIVE_ONLY" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_WINE_ONLY AND NOT WIN32)
    return()
  endif()
  if(ARG_NATIVE_ONLY AND WIN32)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(WIN32)
    target_link_libraries(${name} PRIVATE qk_test_crash_exit)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${QK_GTEST_LIBS})
  target_include_directories(${name} PRIVATE ${QK_INCLUDE_DIR} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # The build settings, for the tests' own reference computations
  # (tests/support/reference_crypto.h).
  target_compile_definitions(${name} PRIVATE
    QK_TEST_PIN_DERIVATION_KEY="${QK_PIN_DERIVATION_KEY}" QK_TEST_SO_PIN_FILLER=${QK_SO_PIN_FILLER_VALUE})
  set(imagedir ${CMAKE_BINARY_DIR}/test-images/${name})
  file(MAKE_DIRECTORY ${imagedir})
  add_test(NAME ${name} COMMAND ${name})
  if(WIN32)
    # Beside the DLLs, where the Windows loader finds them.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    foreach(dll QK_KeyDev QK_CardCmd Pemoex qkreader)
      if(TARGET ${dll})
        add_dependencies(${name} ${dll})
      endif()
    endforeach()
    set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "${QK_WINE_ENVIRONMENT};QK_VTOKEN_DIR=Z:${imagedir}"
      TIMEOUT 900)
  else()
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QK_VTOKEN_DIR=${imagedir};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
      TIMEOUT 900)
  endif()
endfunction()
