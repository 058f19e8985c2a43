# cmake -DOUTPUT=file.h -DNAMES="a;b" -DDIR=folder -P der_to_header.cmake
# Writes each DIR/<name>.der as a byte array k<Name>Der in one header.
set(text "// Test certificates made by openssl at build time. Generated: do not edit.\n")
string(APPEND text "#pragma once\n#include <cstdint>\n#include <vector>\n\nnamespace certs_test {\n")
foreach(name ${NAMES})
  file(READ ${DIR}/${name}.der hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "inline const std::vector<uint8_t> &${name}() {\n  static const std::vector<uint8_t> der = {\n    ${bytes}};\n  return der;\n}\n")
endforeach()
string(APPEND text "}  // namespace certs_test\n")
file(WRITE ${OUTPUT} "${text}")
