// The one place where card answers are judged. No other code compares
// status words.
#ifndef QK_CARDCMD_STATUS_WORD_H
#define QK_CARDCMD_STATUS_WORD_H

#include <cstdint>

#include "shared/result.h"
#include "qk_vendor.h"

namespace qk {

constexpr StatusWord kSwSuccess = 0x9000;
constexpr StatusWord kSwFileNotFound = 0x6A82;
constexpr StatusWord kSwFileExists = 0x6A89;

// The PIN status mapping, which every command's answer goes through:
//   a negative call result       kFailed (the command did not complete; the
//                                status word is not looked at)
//   0x9000                       kSuccess
//   0x63Cx                       kRefused, x tries left (0x63C0: none left)
//   0x6983, 0x9303               kBlocked
//   any other status word        kFailed
Result JudgeAnswer(int32_t callResult, StatusWord sw);

// Selections and creations, where two refusals tell the caller something:
//   a negative call result       kFailed
//   0x9000                       kSuccess
//   0x6A82                       kNotFound (the card has no file of that FID)
//   0x6A89                       kExists (the DF holds a file of that FID)
//   any other status word        kFailed
Result JudgeFileAnswer(int32_t callResult, StatusWord sw);

// The general rule: success only for a completed command answered 0x9000.
inline bool CommandSucceeded(int32_t callResult, StatusWord sw) { return JudgeAnswer(callResult, sw).ok(); }

}  // namespace qk

#endif
