// Fixed facts about a token: its SerialText and the application
// directory's total size, the operations behind TK_GetSerial and
// TK_GetTotalSize. Certificate publication names a token by the same
// SerialText.
#ifndef QK_DEVICE_DEVICE_INFO_H
#define QK_DEVICE_DEVICE_INFO_H

#include <cstdint>

#include "cardcmd/card_commands.h"
#include "cardcmd/token_layout.h"
#include "shared/result.h"

namespace qk {

constexpr int32_t kSerialTextSize = 2 * kSerialNumberBytes + 1;  // 8 hex digits and the zero byte

// The serial number of the serial record as 8 upper-case hex digits.
void FormSerialText(const uint8_t (&serial)[kCardRecordSize], char (&serialText)[kSerialTextSize]);

// The token's SerialText, read after a selection of the master file:
// kSuccess, kNoDevice, or kFailed with serialText untouched.
Result ReadSerialText(uint32_t deviceId, char (&serialText)[kSerialTextSize]);

// The application directory's total size, from its DF information:
// kSuccess, kNoDevice, or kFailed with *size untouched.
Result ReadTotalSize(uint32_t deviceId, uint32_t *size);

}  // namespace qk

#endif
