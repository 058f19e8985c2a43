// The ResultCode values: their names and meanings from the one table in
// qk_result_codes.h, and how an export turns its operation's Result into
// its ResultCode.
#ifndef QK_FRAME_RESULT_CODES_H
#define QK_FRAME_RESULT_CODES_H

#include <cstdint>

#include "shared/result.h"
#include "qk_keydev.h"

namespace qk {

// "QK_E_NO_DEVICE", or "unknown" for a value not in the table.
inline const char *ResultCodeName(int32_t code) {
  switch (code) {
#define QK_RESULT_NAME(value, name, text) \
  case value: return #name;
    QK_RESULT_CODES(QK_RESULT_NAME)
#undef QK_RESULT_NAME
  }
  return "unknown";
}

// A sentence for a person, or "unknown result code".
inline const char *ResultCodeText(int32_t code) {
  switch (code) {
#define QK_RESULT_TEXT(value, name, text) \
  case value: return text;
    QK_RESULT_CODES(QK_RESULT_TEXT)
#undef QK_RESULT_TEXT
  }
  return "unknown result code";
}

// The ResultCode of an export whose operation gave result:
//   kSuccess      0
//   kNoDevice     103, no token reports the DeviceId
//   kNotFound     127, no such file in the store
//   kPinRequired  128, the file asks for a PIN that was not verified
//   anything else (a refused or blocked PIN, a failed command or call):
//                 the export's own failureCode
inline int32_t ResultCodeOf(Result result, int32_t failureCode) {
  switch (result.outcome) {
    case Outcome::kSuccess: return QK_OK;
    case Outcome::kNoDevice: return QK_E_NO_DEVICE;
    case Outcome::kNotFound: return QK_E_FILE_NOT_FOUND;
    case Outcome::kPinRequired: return QK_E_PIN_REQUIRED;
    case Outcome::kExists:
    case Outcome::kRefused:
    case Outcome::kBlocked:
    case Outcome::kFailed: break;
  }
  return failureCode;
}

}  // namespace qk

#endif
