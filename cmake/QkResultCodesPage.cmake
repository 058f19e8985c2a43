# cmake -DHEADER=include/qk_result_codes.h -DOUTPUT=result_codes.md -P QkResultCodesPage.cmake
#
# Writes the API reference's page of result codes from the one table in the
# header, so that the page can never disagree with the codes.
# Each row ends in a backslash, which a CMake list would take for an escape:
# the rows are matched in the whole text instead of read as lines.
file(READ ${HEADER} text)
string(REGEX MATCHALL "X\\([0-9]+, *[A-Z_]+, *\"[^\"]*\"\\)" rows "${text}")
set(page "# Result codes {#result_codes}\n\n")
string(APPEND page "Every function returns one of these `ResultCode` values (`qk_result_codes.h`, ")
string(APPEND page "enumerators in `qk_keydev.h`). Each function's page names the codes it can return and when.\n\n")
string(APPEND page "| value | name | meaning |\n|---:|---|---|\n")
set(count 0)
foreach(row ${rows})
  if(NOT row MATCHES "X\\(([0-9]+), *([A-Z_]+), *\"([^\"]*)\"\\)")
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
