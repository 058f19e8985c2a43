#include "cardcmd/status_word.h"

namespace qk {

CardAnswer JudgeAnswer(int32_t callResult, StatusWord sw) {
  if (callResult < 0) return {CardStatus::kFailure, 0};
  // Tries left first: 0x63Cx is the one status word that carries a count.
  if ((sw & 0xFFF0) == 0x63C0) return {CardStatus::kPinRefused, sw & 0x000F};
  switch (sw) {
    case kSwSuccess: return {CardStatus::kSuccess, 0};
    case 0x6983:     // authentication method blocked
    case 0x9303:     // PIN blocked
      return {CardStatus::kPinBlocked, 0};
    default: return {CardStatus::kFailure, 0};
  }
}

int32_t PinStatusResult(int32_t callResult, StatusWord sw, int32_t *triesLeft) {
  *triesLeft = 0;
  const CardAnswer answer = JudgeAnswer(callResult, sw);
  switch (answer.status) {
    case CardStatus::kSuccess: return kOk;
    case CardStatus::kPinRefused: *triesLeft = answer.triesLeft; return kRefused;
    case CardStatus::kPinBlocked: return kRefused;
    case CardStatus::kFailure: break;
  }
  return kCommandFailed;
}

}  // namespace qk
