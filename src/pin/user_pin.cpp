#include "pin/user_pin.h"

#include <cstring>

#include "cardcmd/card_commands.h"
#include "crypto/cipher.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace {

constexpr uint8_t kReloadHeader[5] = {0x80, 0x5E, 0x00, 0x00, 0x0A};

}  // namespace

int32_t SelectApplicationDf(CardHandle h) {
  (void)SelectMasterFile(h);
  return SelectChildDf(h, kApplicationDf);
}

int32_t VerifyUserPinOnDevice(CardHandle h, const char *pin, int32_t *triesLeft) {
  *triesLeft = 0;
  if (SelectApplicationDf(h) != kOk) return kCommandFailed;
  uint8_t derived[kDerivedPinSize + 1];
  DeriveUserPin(pin, derived);
  uint8_t verifyData[kDerivedPinSize];
  std::memcpy(verifyData, derived, kDerivedPinSize);
  const int32_t result = VerifyPin(h, verifyData, triesLeft);
  SecureWipe(derived);
  SecureWipe(verifyData);
  return result;
}

int32_t ChangeUserPinOnDevice(CardHandle h, const char *oldPin, const char *newPin, int32_t *triesLeft) {
  *triesLeft = 0;
  if (SelectApplicationDf(h) != kOk) return kCommandFailed;
  uint8_t oldDerived[kDerivedPinSize + 1];
  uint8_t newDerived[kDerivedPinSize + 1];
  DeriveUserPin(oldPin, oldDerived);
  DeriveUserPin(newPin, newDerived);
  uint8_t data[13];
  std::memcpy(data, oldDerived, kDerivedPinSize);
  data[6] = 0xFF;
  std::memcpy(data + 7, newDerived, kDerivedPinSize);
  const int32_t result = ChangePin(h, data, triesLeft);
  SecureWipe(oldDerived);
  SecureWipe(newDerived);
  SecureWipe(data);
  return result;
}

void BuildReloadCommand(const uint8_t (&derivedPin)[kDerivedPinSize], const uint8_t (&soKey)[kSoKeySize],
                        uint8_t (&command)[kReloadCommandSize]) {
  // MAC input: a zero initial value, then the PIN padded to one block by
  // ISO/IEC 9797-1 method 2.
  uint8_t macInput[16] = {};
  std::memcpy(macInput + 8, derivedPin, kDerivedPinSize);
  macInput[14] = 0x80;
  uint8_t macKey[8];
  for (int i = 0; i < 8; ++i) macKey[i] = soKey[i] ^ soKey[i + 8];
  uint8_t mac[9] = {};
  CipherMac(macInput, sizeof macInput, mac, macKey, 1);
  std::memcpy(command, kReloadHeader, sizeof kReloadHeader);
  std::memcpy(command + 5, derivedPin, kDerivedPinSize);
  std::memcpy(command + 11, mac, 4);
  SecureWipe(macInput);
  SecureWipe(macKey);
  SecureWipe(mac);
}

int32_t ReloadUserPinOnDevice(CardHandle h, const uint8_t (&derivedPin)[kDerivedPinSize],
                              const uint8_t (&soKey)[kSoKeySize]) {
  uint8_t command[kReloadCommandSize];
  BuildReloadCommand(derivedPin, soKey, command);
  const TransmitAnswer answer = Transmit(h, command, kReloadCommandSize);
  SecureWipe(command);
  const CardAnswer judged = JudgeAnswer(answer.callResult, answer.sw);
  switch (judged.status) {
    case CardStatus::kSuccess: return kOk;
    case CardStatus::kPinRefused: return judged.triesLeft > 0 ? judged.triesLeft : kRefused;
    case CardStatus::kPinBlocked: return kRefused;
    case CardStatus::kFailure: break;
  }
  return kCommandFailed;
}

int32_t ResetUserPinOnDevice(CardHandle h, const char *soPin, const char *newPin, int32_t *triesLeft) {
  *triesLeft = 0;
  if (SelectApplicationDf(h) != kOk) return kRefused;
  uint8_t derived[kDerivedPinSize + 1];
  DeriveUserPin(newPin, derived);
  uint8_t newDerived[kDerivedPinSize];
  std::memcpy(newDerived, derived, kDerivedPinSize);
  uint8_t soKey[kSoKeySize];
  ComputeSoKey(soPin, soKey);
  const int32_t result = ReloadUserPinOnDevice(h, newDerived, soKey);
  SecureWipe(derived);
  SecureWipe(newDerived);
  SecureWipe(soKey);
  if (result == kOk) return kOk;
  if (result > 0) *triesLeft = result;
  return kRefused;
}

}  // namespace qk
