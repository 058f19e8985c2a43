#include "pin/so_pin.h"

#include <cstring>

#include "cardcmd/card_commands.h"
#include "crypto/cipher.h"
#include "crypto/secure_wipe.h"
#include "pin/user_pin.h"

namespace qk {
namespace {

// Header and the three bytes behind it, the same in every key-write.
constexpr uint8_t kKeyWriteHeader[8] = {0x84, 0xD4, 0x01, 0x14, 0x17, 0x01, 0x01, 0x00};

// GET CHALLENGE, then the key-write command MAC'd under macKey. The caller
// judges the answer; a missing challenge gives callResult -1 (kRefused).
TransmitAnswer KeyWriteExchange(CardHandle h, const uint8_t (&macKey)[kSoKeySize],
                                const uint8_t (&keyValue)[kSoKeySize], bool *gotChallenge) {
  uint8_t challengeBuffer[kChallengeBufferSize];
  *gotChallenge = GetChallenge(h, challengeBuffer) == kOk;
  if (!*gotChallenge) return {kRefused, 0};
  uint8_t initialValue[8];
  std::memcpy(initialValue, challengeBuffer, 8);  // 4 challenge bytes, 4 zero bytes
  uint8_t command[kKeyWriteCommandSize];
  BuildKeyWriteCommand(initialValue, macKey, keyValue, command);
  const TransmitAnswer answer = Transmit(h, command, kKeyWriteCommandSize);
  SecureWipe(command);
  return answer;
}

}  // namespace

void BuildKeyWriteCommand(const uint8_t (&challenge)[8], const uint8_t (&macKey)[kSoKeySize],
                          const uint8_t (&keyValue)[kSoKeySize], uint8_t (&command)[kKeyWriteCommandSize]) {
  // MAC input: initial value, header, key value, then a whole padding block
  // (ISO/IEC 9797-1 method 2; the 24 bytes fill three blocks exactly).
  uint8_t macInput[40] = {};
  std::memcpy(macInput, challenge, 8);
  std::memcpy(macInput + 8, kKeyWriteHeader, 8);
  std::memcpy(macInput + 16, keyValue, kSoKeySize);
  macInput[32] = 0x80;
  uint8_t mac[9] = {};
  CipherMac(macInput, sizeof macInput, mac, macKey, 0);
  std::memcpy(command, kKeyWriteHeader, 8);
  std::memcpy(command + 8, keyValue, kSoKeySize);
  std::memcpy(command + 24, mac, 4);
  SecureWipe(macInput);
  SecureWipe(mac);
}

int32_t VerifySoPinOnDevice(CardHandle h, const char *soPin, bool *refusedByCard) {
  if (refusedByCard != nullptr) *refusedByCard = false;
  if (SelectApplicationDf(h) != kOk) return kRefused;
  uint8_t soKey[kSoKeySize];
  ComputeSoKey(soPin, soKey);
  bool gotChallenge = false;
  // Proving the SO PIN writes the key over itself.
  const TransmitAnswer answer = KeyWriteExchange(h, soKey, soKey, &gotChallenge);
  SecureWipe(soKey);
  if (!gotChallenge) return kRefused;
  const CardStatus status = JudgeAnswer(answer.callResult, answer.sw).status;
  if (refusedByCard != nullptr)
    *refusedByCard = status == CardStatus::kPinRefused || status == CardStatus::kPinBlocked;
  return status == CardStatus::kSuccess ? kOk : kRefused;
}

int32_t ChangeSoPinOnDevice(CardHandle h, const char *oldSoPin, const char *newSoPin, int32_t *triesLeft) {
  *triesLeft = 0;
  if (SelectApplicationDf(h) != kOk) return kCommandFailed;
  uint8_t oldKey[kSoKeySize];
  uint8_t newKey[kSoKeySize];
  ComputeSoKey(oldSoPin, oldKey);
  ComputeSoKey(newSoPin, newKey);
  bool gotChallenge = false;
  const TransmitAnswer answer = KeyWriteExchange(h, oldKey, newKey, &gotChallenge);
  SecureWipe(oldKey);
  SecureWipe(newKey);
  if (!gotChallenge) return kRefused;
  return PinStatusResult(answer.callResult, answer.sw, triesLeft);
}

}  // namespace qk
