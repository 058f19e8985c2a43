/* The name of a ResultCode ("QK_E_NO_DEVICE"), from the table that the
 * library's header carries. */
#ifndef QK_EXAMPLE_RESULT_NAME_H
#define QK_EXAMPLE_RESULT_NAME_H

#include "qk_keydev.h"

static inline const char *QkResultName(int32_t code) {
  switch (code) {
#define QK_EXAMPLE_NAME_CASE(value, name, text) \
  case value:                                   \
    return #name;
    QK_RESULT_CODES(QK_EXAMPLE_NAME_CASE)
#undef QK_EXAMPLE_NAME_CASE
  }
  return "unknown result code";
}

#endif
