# The API reference: Doxygen (Debian package doxygen) over the public header,
# the result-code table and the virtual token's control interface, warnings
# as errors, so that the build fails for
# anything undocumented. Built with everything else; the HTML goes into the
# install tree (cmake/QkInstall.cmake) as QK_API_REFERENCE_DIR.
include_guard(GLOBAL)

find_program(QK_DOXYGEN doxygen DOC "doxygen (Debian package doxygen), which writes the API reference")
if(NOT QK_DOXYGEN)
  message(FATAL_ERROR "the API reference needs doxygen (Debian package doxygen; scripts/setup.sh installs it)")
endif()

set(QK_DOXYGEN_OUTPUT ${CMAKE_BINARY_DIR}/docs)
set(QK_RESULT_CODES_PAGE ${QK_DOXYGEN_OUTPUT}/result_codes.md)
set(QK_VT_RESULTS_PAGE ${QK_DOXYGEN_OUTPUT}/vt_results.md)
set(QK_VT_CONTROL_HEADER ${PROJECT_SOURCE_DIR}/vtoken/include/vtoken_control.h)
set(QK_API_REFERENCE_DIR ${QK_DOXYGEN_OUTPUT}/html)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${QK_DOXYGEN_OUTPUT}/Doxyfile @ONLY)

add_custom_command(OUTPUT ${QK_RESULT_CODES_PAGE}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${QK_INCLUDE_DIR}/qk_result_codes.h -DOUTPUT=${QK_RESULT_CODES_PAGE}
          -P ${PROJECT_SOURCE_DIR}/cmake/QkResultCodesPage.cmake
  DEPENDS ${QK_INCLUDE_DIR}/qk_result_codes.h ${PROJECT_SOURCE_DIR}/cmake/QkResultCodesPage.cmake
  COMMENT "result-code page of the API reference")
add_custom_command(OUTPUT ${QK_VT_RESULTS_PAGE}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${QK_VT_CONTROL_HEADER} -DOUTPUT=${QK_VT_RESULTS_PAGE} -DTABLE=VT_RESULTS
          -P ${PROJECT_SOURCE_DIR}/cmake/QkResultCodesPage.cmake
  DEPENDS ${QK_VT_CONTROL_HEADER} ${PROJECT_SOURCE_DIR}/cmake/QkResultCodesPage.cmake
  COMMENT "control-interface results page of the API reference")

# Doxygen leaves a warning log; a stale reference is removed first so that a
# failed run never leaves old pages to be installed.
set(_qk_docs_stamp ${QK_DOXYGEN_OUTPUT}/html.stamp)
add_custom_command(OUTPUT ${_qk_docs_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QK_API_REFERENCE_DIR} ${_qk_docs_stamp}
  COMMAND ${QK_DOXYGEN} ${QK_DOXYGEN_OUTPUT}/Doxyfile
  COMMAND ${CMAKE_COMMAND} -E touch ${_qk_docs_stamp}
  DEPENDS ${QK_INCLUDE_DIR}/qk_keydev.h ${QK_INCLUDE_DIR}/qk_result_codes.h ${PROJECT_SOURCE_DIR}/docs/api.md
          ${QK_RESULT_CODES_PAGE} ${QK_VT_CONTROL_HEADER} ${PROJECT_SOURCE_DIR}/docs/vtoken_control.md
          ${QK_VT_RESULTS_PAGE} ${QK_DOXYGEN_OUTPUT}/Doxyfile
  WORKING_DIRECTORY ${QK_DOXYGEN_OUTPUT}
  COMMENT "API reference (doxygen)")
add_custom_target(docs ALL DEPENDS ${_qk_docs_stamp})
