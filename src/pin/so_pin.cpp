#include "pin/so_pin.h"

#include <cstring>

#include "cardcmd/card_commands.h"
#include "cardcmd/card_paths.h"
#include "crypto/des_mac.h"
#include "crypto/secure_wipe.h"
#include "pin/user_pin.h"

namespace qk {
namespace {

// Header and the three bytes behind it, the same in every key-write.
constexpr uint8_t kKeyWriteHeader[8] = {0x84, 0xD4, 0x01, 0x14, 0x17, 0x01, 0x01, 0x00};

// GET CHALLENGE, then the key-write command MAC'd under macKey.
Result KeyWriteExchange(CardHandle h, const uint8_t (&macKey)[kSoKeySize], const uint8_t (&keyValue)[kSoKeySize]) {
  uint8_t challengeBuffer[kChallengeBufferSize];
  if (!GetChallenge(h, challengeBuffer).ok()) return Failed();
  uint8_t initialValue[8];
  std::memcpy(initialValue, challengeBuffer, 8);  // 4 challenge bytes, 4 zero bytes
  uint8_t command[kKeyWriteCommandSize];
  BuildKeyWriteCommand(initialValue, macKey, keyValue, command);
  const Result answer = Transmit(h, command, kKeyWriteCommandSize);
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
  // An initial value and four whole blocks: RetailMac has nothing to
  // refuse. (The byte-level MAC directly rather than CipherMac: see
  // pin_derivation.cpp.)
  static_assert(sizeof macInput == 5 * kDesBlockSize, "initial value and four blocks");
  uint8_t mac[kDesMacSize];
  RetailMac(macInput, sizeof macInput, macKey, mac);
  std::memcpy(command, kKeyWriteHeader, 8);
  std::memcpy(command + 8, keyValue, kSoKeySize);
  std::memcpy(command + 24, mac, 4);
  SecureWipe(macInput);
  SecureWipe(mac);
}

Result VerifySoPinOnDevice(CardHandle h, const char *soPin) {
  if (!SelectApplicationDfIgnoringMasterFile(h).ok()) return Failed();
  uint8_t soKey[kSoKeySize];
  ComputeSoKey(soPin, soKey);
  const Result answer = KeyWriteExchange(h, soKey, soKey);
  SecureWipe(soKey);
  return answer;
}

Result ChangeSoPinOnDevice(CardHandle h, const char *oldSoPin, const char *newSoPin) {
  if (!SelectApplicationDfIgnoringMasterFile(h).ok()) return Failed();
  uint8_t oldKey[kSoKeySize];
  uint8_t newKey[kSoKeySize];
  ComputeSoKey(oldSoPin, oldKey);
  ComputeSoKey(newSoPin, newKey);
  const Result answer = KeyWriteExchange(h, oldKey, newKey);
  SecureWipe(oldKey);
  SecureWipe(newKey);
  return answer;
}

}  // namespace qk
