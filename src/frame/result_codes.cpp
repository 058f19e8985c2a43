/*
 * Turns a ResultCode into its name or text by expanding the QK_RESULT_CODES table into switch
 * cases, so two entries with one value would not compile.
 */
#include "frame/result_codes.h"

#include "qk_result_codes.h"

namespace qk {

const char *ResultCodeName(int32_t code) {
  switch (code) {
#define QK_RESULT_NAME(value, name, text) \
  case value: return #name;
    QK_RESULT_CODES(QK_RESULT_NAME)
#undef QK_RESULT_NAME
  }
  return "unknown";
}

const char *ResultCodeText(int32_t code) {
  switch (code) {
#define QK_RESULT_TEXT(value, name, text) \
  case value: return text;
    QK_RESULT_CODES(QK_RESULT_TEXT)
#undef QK_RESULT_TEXT
  }
  return "unknown result code";
}

}  // namespace qk
