# cmake -DHEADER=include/qk_result_codes.h -DOUTPUT=result_codes.md -P QkResultCodesPage.cmake
# cmake -DHEADER=vtoken/include/vtoken_control.h -DOUTPUT=vt_results.md -DTABLE=VT_RESULTS -P QkResultCodesPage.cmake
#
# Writes the API reference's page of result codes from the one table in the
# header, so that the page can never disagree with the codes: the library's
# ResultCode table, or with TABLE=VT_RESULTS the results of the virtual
# token's control interface.
# Each row ends in a backslash, which a CMake list would take for an escape:
# the rows are matched in the whole text instead of read as lines.
file(READ ${HEADER} text)
if(DEFINED TABLE AND TABLE STREQUAL "VT_RESULTS")
  set(page "# Results of the control interface {#vt_results}\n\n")
  string(APPEND page "Every control function that returns `int` returns one of these values (`VT_RESULTS` in ")
  string(APPEND page "`vtoken_control.h`; `VtResultName` and `VtResultText` give the name and the text), unless its ")
  string(APPEND page "description says it returns a count. \\ref vt_common_results tells when a call on a token ")
  string(APPEND page "returns the common ones.\n\n")
  string(APPEND page "| value | name | text |\n|---:|---|---|\n")
else()
  set(page "# Result codes {#result_codes}\n\n")
  string(APPEND page "Every function returns one of these `ResultCode` values (`qk_result_codes.h`, ")
  string(APPEND page "enumerators in `qk_keydev.h`). Each function's page names the codes it can return and when.\n\n")
  string(APPEND page "| value | name | meaning |\n|---:|---|---|\n")
endif()
string(REGEX MATCHALL "X\\(-?[0-9]+, *[A-Z_]+, *\"[^\"]*\"\\)" rows "${text}")
set(count 0)
foreach(row ${rows})
  if(NOT row MATCHES "X\\((-?[0-9]+), *([A-Z_]+), *\"([^\"]*)\"\\)")
    message(FATAL_ERROR "result-code row not understood: ${row}")
  endif()
  string(APPEND page "| ${CMAKE_MATCH_1} | `${CMAKE_MATCH_2}` | ${CMAKE_MATCH_3} |\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no result codes found in ${HEADER}")
endif()
file(WRITE ${OUTPUT}.new "${page}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
