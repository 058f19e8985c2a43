/*
 * Sends single commands through the card library and folds each call result and status word into a
 * Result. Judge keeps plain success or failure, JudgeFileAnswer also tells absent and existing
 * files apart, and JudgeAnswer carries the PIN tries left and blocking. Selections set what is
 * current on the card, and reads, updates and file information act on it, so callers select first.
 */
#include "cardcmd/card_commands.h"

#include <cstring>

#include "cardcmd/status_word.h"
#include "crypto/secure_wipe.h"
#include "platform/authoriser.h"
#include "platform/card_library.h"

namespace qk {
namespace {

// Callers keep the call's result in a variable first: passed together with
// sw to one call, sw could be read before the command has set it.
Result Judge(int32_t callResult, StatusWord sw) { return CommandSucceeded(callResult, sw) ? Success() : Failed(); }

// The FID goes high byte first, so 0xDDFA is sent as DD, FA. JudgeFileAnswer turns 0x6A82 into
// kNotFound, which the plain Judge would flatten to kFailed.
Result Select(CardHandle h, int32_t p1, uint16_t fid) {
  const uint8_t data[2] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
  StatusWord sw = 0;
  const int32_t result = Card().SelectFile(h, p1, 0, 2, data, &sw);
  return JudgeFileAnswer(result, sw);
}

}  // namespace

Result SelectMasterFile(CardHandle h) {
  StatusWord sw = 0;
  const int32_t result = Card().SelectFile(h, 0, 0, 0, nullptr, &sw);
  return Judge(result, sw);
}

Result SelectChildDf(CardHandle h, uint16_t fid) { return Select(h, 1, fid); }

Result SelectFileInDf(CardHandle h, uint16_t fid) { return Select(h, 2, fid); }

Result GetFileInfo(CardHandle h, uint8_t (&info)[kCardRecordSize]) {
  // Zeroed first, so bytes the library does not write read as zero instead of the caller's
  // leftovers.
  std::memset(info, 0, sizeof info);
  StatusWord sw = 0;
  const int32_t result = Card().GetFileInfo(h, info, &sw);
  return Judge(result, sw);
}

Result ReadBinary(CardHandle h, uint16_t offset, int32_t count, uint8_t *out) {
  // A count of 0 fails instead of succeeding, so a caller with nothing to move must skip the call.
  if (count < 1 || count > kMaxDataCommand) return Failed();
  StatusWord sw = 0;
  // Offset 300 travels as 1 and 44, since 1 * 256 + 44 is 300.
  const int32_t result = Card().ReadBinary(h, 0, offset >> 8, offset & 0xFF, 0, count, out, &sw);
  return Judge(result, sw);
}

Result UpdateBinary(CardHandle h, uint16_t offset, int32_t count, const uint8_t *data) {
  if (count < 1 || count > kMaxDataCommand) return Failed();
  StatusWord sw = 0;
  const int32_t result = Card().UpdateBinary(h, 0, offset >> 8, offset & 0xFF, count, data, &sw);
  return Judge(result, sw);
}

Result CreateFile(CardHandle h, CreateKind kind, const uint8_t (&data)[kCreateDataSize]) {
  StatusWord sw = 0;
  const int32_t result = Card().CreateFile(h, static_cast<int32_t>(kind), kCreateDataSize, data, &sw);
  return JudgeFileAnswer(result, sw);
}

Result EraseDf(CardHandle h) {
  StatusWord sw = 0;
  const int32_t result = Card().EraseDf(h, &sw);
  return Judge(result, sw);
}

// There is no status word here: 0 alone means granted, and a positive result fails just as a
// negative one does.
Result Authenticate(CardHandle h) { return Authoriser().Authenticate(h) == 0 ? Success() : Failed(); }

Result GetDeviceInfo(CardHandle h, uint8_t (&info)[kCardRecordSize]) {
  std::memset(info, 0, sizeof info);
  return Card().GetDeviceInfo(h, info) == 0 ? Success() : Failed();
}

Result GetSerial(CardHandle h, uint8_t (&serial)[kCardRecordSize]) {
  std::memset(serial, 0, sizeof serial);
  return Card().GetSerial(h, serial) == 0 ? Success() : Failed();
}

Result VerifyPin(CardHandle h, const uint8_t (&derivedPin)[kDerivedPinSize]) {
  StatusWord sw = 0;
  const int32_t callResult = Card().VerifyPin(h, 0, kDerivedPinSize, derivedPin, &sw);
  // With a completed call, 0x63C2 becomes kRefused with 2 tries left.
  return JudgeAnswer(callResult, sw);
}

Result ChangePin(CardHandle h, const uint8_t (&changeData)[kChangePinDataSize]) {
  // The card library's own result of CHANGE PIN is not reliable: only the
  // status word decides, so a call that leaves it at 0 counts as a failure.
  StatusWord sw = 0;
  (void)Card().ChangePin(h, 0, kChangePinDataSize, changeData, &sw);
  // The constant 0 passes JudgeAnswer's test for a negative call result, which leaves the mapping
  // to sw alone.
  return JudgeAnswer(0, sw);
}

Result GetChallenge(CardHandle h, uint8_t (&challenge)[kChallengeBufferSize]) {
  std::memset(challenge, 0, sizeof challenge);
  StatusWord sw = 0;
  const int32_t result = Card().GetChallenge(h, 4, challenge, &sw);
  return Judge(result, sw);
}

Result Transmit(CardHandle h, const uint8_t *command, int32_t length) {
  uint8_t response[kTransmitResponseSize] = {};
  StatusWord sw = 0;
  const int32_t callResult = Card().Transmit(h, length, command, response, &sw);
  // Wiped before the answer is judged, so the response does not stay on the stack whatever the
  // outcome.
  SecureWipe(response);
  return JudgeAnswer(callResult, sw);
}

}  // namespace qk
