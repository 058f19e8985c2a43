// Names and texts of the control functions' results, from their one table.
#include "vtoken_control.h"

const char *VT_API VtResultName(int result) {
  switch (result) {
#define VT_RESULT_NAME(value, name, text) \
  case value: return #name;
    VT_RESULTS(VT_RESULT_NAME)
#undef VT_RESULT_NAME
  }
  return "unknown";
}

const char *VT_API VtResultText(int result) {
  switch (result) {
#define VT_RESULT_TEXT(value, name, text) \
  case value: return text;
    VT_RESULTS(VT_RESULT_TEXT)
#undef VT_RESULT_TEXT
  }
  return "failed";
}
