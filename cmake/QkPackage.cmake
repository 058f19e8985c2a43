# `cpack` (package preset win32 or win64, or the `package` target of a build
# tree) packs exactly the install tree of cmake/QkInstall.cmake into
# QK_KeyDev-<version>-win32.zip (QK_KeyDev-<version>-win64.zip for x64), with
# its SHA-256 sum beside it in <name>.sha256. The native tree packs the same
# way into a .tar.gz.
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "${PROJECT_NAME} team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Host library for the QK USB security token, with its virtual token and tools")
if(WIN32)
  set(CPACK_SYSTEM_NAME ${QK_WINDOWS_WIDTH})
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
# One folder of that name inside, so that unpacking never scatters files.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
