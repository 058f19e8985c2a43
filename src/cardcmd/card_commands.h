// One card command per function. Each builds its arguments, sends exactly one
// command through the card library seam and judges the answer with
// JudgeAnswer: kSuccess or kFailed unless noted.
#ifndef QK_CARDCMD_CARD_COMMANDS_H
#define QK_CARDCMD_CARD_COMMANDS_H

#include <cstdint>

#include "shared/result.h"
#include "cardcmd/token_layout.h"
#include "qk_vendor.h"

namespace qk {

constexpr int kCardRecordSize = 64;   // reset answer, device information, serial, file information
constexpr int kMaxDataCommand = 128;  // bytes in one READ or UPDATE BINARY
constexpr int kChallengeBufferSize = 128;
constexpr int kTransmitResponseSize = 256;  // the library needs 112 bytes or more
constexpr int kDerivedPinSize = 6;          // what VERIFY PIN carries
constexpr int kChangePinDataSize = 13;      // old derived PIN, 0xFF, new derived PIN

// The master file, a child DF of the current DF, a file of the current DF.
// A child or file that the card does not have gives kNotFound, so that the
// file store can tell an absent store from a failed selection.
Result SelectMasterFile(CardHandle h);
Result SelectChildDf(CardHandle h, uint16_t fid);
Result SelectFileInDf(CardHandle h, uint16_t fid);

// Information record of the current DF, and the two sizes it carries.
Result GetFileInfo(CardHandle h, uint8_t (&info)[kCardRecordSize]);
inline uint16_t InfoTotalSize(const uint8_t (&info)[kCardRecordSize]) {
  return static_cast<uint16_t>(info[kDfTotalSizeOffset] << 8 | info[kDfTotalSizeOffset + 1]);
}
inline uint16_t InfoFreeSpace(const uint8_t (&info)[kCardRecordSize]) {
  return static_cast<uint16_t>(info[kDfFreeSpaceOffset] << 8 | info[kDfFreeSpaceOffset + 1]);
}

// count is 1 to kMaxDataCommand; offset is split into its two bytes here.
Result ReadBinary(CardHandle h, uint16_t offset, int32_t count, uint8_t *out);
Result UpdateBinary(CardHandle h, uint16_t offset, int32_t count, const uint8_t *data);

enum class CreateKind : int32_t { kDedicatedFile = 2, kTransparentFile = 3 };
constexpr int kCreateDataSize = 13;
// kExists when the current DF holds a file of that FID already.
Result CreateFile(CardHandle h, CreateKind kind, const uint8_t (&data)[kCreateDataSize]);
Result EraseDf(CardHandle h);

// PemoAuthenticate for the current DF: kSuccess when granted.
Result Authenticate(CardHandle h);

// Device records; the caller's buffer is zeroed first.
Result GetDeviceInfo(CardHandle h, uint8_t (&info)[kCardRecordSize]);
Result GetSerial(CardHandle h, uint8_t (&serial)[kCardRecordSize]);

// PIN commands give the whole PIN status mapping: kSuccess, kRefused with the
// tries left, kBlocked or kFailed.
Result VerifyPin(CardHandle h, const uint8_t (&derivedPin)[kDerivedPinSize]);
Result ChangePin(CardHandle h, const uint8_t (&changeData)[kChangePinDataSize]);

// 4 challenge bytes at the start of a zero-filled 128-byte buffer.
Result GetChallenge(CardHandle h, uint8_t (&challenge)[kChallengeBufferSize]);

// Sends a whole command the library composed itself; the answer goes
// through the PIN status mapping.
Result Transmit(CardHandle h, const uint8_t *command, int32_t length);

}  // namespace qk

#endif
