// One card command per function. Each builds its arguments, sends exactly one
// command through the card library seam and judges the answer with
// JudgeAnswer. Results: 0 (kOk) or -1000 (kCommandFailed) unless noted.
#ifndef QK_CARDCMD_CARD_COMMANDS_H
#define QK_CARDCMD_CARD_COMMANDS_H

#include <cstdint>

#include "cardcmd/status_word.h"
#include "qk_vendor.h"

namespace qk {

constexpr int kCardRecordSize = 64;   // reset answer, device information, serial, file information
constexpr int kMaxDataCommand = 128;  // bytes in one READ or UPDATE BINARY
constexpr int kChallengeBufferSize = 128;
constexpr int kTransmitResponseSize = 256;  // the library needs 112 bytes or more

// The master file, a child DF of the current DF, a file of the current DF.
int32_t SelectMasterFile(CardHandle h);
int32_t SelectChildDf(CardHandle h, uint16_t fid);
int32_t SelectFileInDf(CardHandle h, uint16_t fid);

// Information record of the current DF, and the two sizes it carries.
int32_t GetFileInfo(CardHandle h, uint8_t (&info)[kCardRecordSize]);
inline uint16_t InfoTotalSize(const uint8_t (&info)[kCardRecordSize]) {
  return static_cast<uint16_t>(info[5] << 8 | info[6]);
}
inline uint16_t InfoFreeSpace(const uint8_t (&info)[kCardRecordSize]) {
  return static_cast<uint16_t>(info[13] << 8 | info[14]);
}

// count is 1 to kMaxDataCommand; offset is split into its two bytes here.
int32_t ReadBinary(CardHandle h, uint16_t offset, int32_t count, uint8_t *out);
int32_t UpdateBinary(CardHandle h, uint16_t offset, int32_t count, const uint8_t *data);

enum class CreateKind : int32_t { kDedicatedFile = 2, kTransparentFile = 3 };
constexpr int kCreateDataSize = 13;
int32_t CreateFile(CardHandle h, CreateKind kind, const uint8_t (&data)[kCreateDataSize]);
int32_t EraseDf(CardHandle h);

// PemoAuthenticate for the current DF: 0 granted, -1000 refused.
int32_t Authenticate(CardHandle h);

// Device records: 0 or -1000; the caller's buffer is zeroed first.
int32_t GetDeviceInfo(CardHandle h, uint8_t (&info)[kCardRecordSize]);
int32_t GetSerial(CardHandle h, uint8_t (&serial)[kCardRecordSize]);

// PIN commands return the PIN status mapping (0, -1, -1000; tries left out).
int32_t VerifyPin(CardHandle h, const uint8_t (&derivedPin)[6], int32_t *triesLeft);
int32_t ChangePin(CardHandle h, const uint8_t (&changeData)[13], int32_t *triesLeft);

// 4 challenge bytes at the start of a zero-filled 128-byte buffer: 0 or -1000.
int32_t GetChallenge(CardHandle h, uint8_t (&challenge)[kChallengeBufferSize]);

// Sends a whole command; the answer is for the caller to judge.
struct TransmitAnswer {
  int32_t callResult;
  StatusWord sw;
};
TransmitAnswer Transmit(CardHandle h, const uint8_t *command, int32_t length);

}  // namespace qk

#endif
