// The one place where card answers are judged. No other code compares
// status words.
#ifndef QK_CARDCMD_STATUS_WORD_H
#define QK_CARDCMD_STATUS_WORD_H

#include <cstdint>

#include "qk_vendor.h"

namespace qk {

// Internal results: 0 success, -1 a refused PIN proof (or a failed step of
// certificate publication), -1000 a failed card command.
constexpr int32_t kOk = 0;
constexpr int32_t kRefused = -1;
constexpr int32_t kCommandFailed = -1000;

constexpr StatusWord kSwSuccess = 0x9000;

enum class CardStatus {
  kSuccess,     // 0x9000
  kPinRefused,  // 0x63Cx: wrong PIN, x tries left (0x63C0: none left)
  kPinBlocked,  // 0x6983 or 0x9303
  kFailure,     // a negative call result or any other status word
};

struct CardAnswer {
  CardStatus status;
  int32_t triesLeft;  // the x of 0x63Cx, else 0
};

// A negative call result means the command did not complete; the status word
// is then not looked at.
CardAnswer JudgeAnswer(int32_t callResult, StatusWord sw);

// The general rule: success only for a completed command answered 0x9000.
inline bool CommandSucceeded(int32_t callResult, StatusWord sw) {
  return JudgeAnswer(callResult, sw).status == CardStatus::kSuccess;
}

// The PIN status mapping: 0 verified, -1 refused or blocked (tries left
// through triesLeft, which is set to 0 first), -1000 any other failure.
int32_t PinStatusResult(int32_t callResult, StatusWord sw, int32_t *triesLeft);

}  // namespace qk

#endif
