/*
 * Turns PIN texts into derived values and presents them to the card. Verify and change hand the
 * derived bytes to VerifyPin and ChangePin; reset goes through ReloadUserPinOnDevice, which
 * transmits the command that BuildReloadCommand authenticates with the SO's key. The directory is
 * selected before anything is derived, so a failed selection leaves no buffers to wipe. After
 * that, the local PIN and key buffers are wiped before the card's result is returned.
 */
#include "pin/user_pin.h"

#include <cstring>

#include "cardcmd/card_commands.h"
#include "cardcmd/card_paths.h"
#include "cardcmd/token_layout.h"
#include "crypto/des_mac.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace {

// The last byte is the length of the data behind the header: 10, for 6 PIN bytes and 4 MAC bytes.
constexpr uint8_t kReloadHeader[5] = {0x80, 0x5E, 0x00, 0x00, 0x0A};

}  // namespace

Result VerifyUserPinOnDevice(CardHandle h, const char *pin) {
  if (!SelectApplicationDfIgnoringMasterFile(h).ok()) return Failed();
  uint8_t derived[kDerivedPinSize + 1];
  DeriveUserPin(pin, derived);
  uint8_t verifyData[kDerivedPinSize];
  std::memcpy(verifyData, derived, kDerivedPinSize);
  const Result result = VerifyPin(h, verifyData);
  SecureWipe(derived);
  SecureWipe(verifyData);
  return result;
}

Result ChangeUserPinOnDevice(CardHandle h, const char *oldPin, const char *newPin) {
  if (!SelectApplicationDfIgnoringMasterFile(h).ok()) return Failed();
  uint8_t oldDerived[kDerivedPinSize + 1];
  uint8_t newDerived[kDerivedPinSize + 1];
  DeriveUserPin(oldPin, oldDerived);
  DeriveUserPin(newPin, newDerived);
  uint8_t data[kChangePinDataSize];
  std::memcpy(data, oldDerived, kDerivedPinSize);
  // Separates the two PINs: the old one fills bytes 0 to 5, this is byte 6, and the new one takes
  // 7 to 12.
  data[kDerivedPinSize] = 0xFF;
  std::memcpy(data + kDerivedPinSize + 1, newDerived, kDerivedPinSize);
  const Result result = ChangePin(h, data);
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
  // The PIN ends at byte 13, so the marker falls on 14 and the zero already at 15 completes the
  // block.
  macInput[14] = 0x80;
  uint8_t macKey[kDesKeySize];
  // Folds the 16-byte SoKey into the 8 bytes that single DES takes by XORing its halves: 0x5A and
  // 0x0F give 0x55.
  for (int i = 0; i < kDesKeySize; ++i) macKey[i] = soKey[i] ^ soKey[i + kDesKeySize];
  // An initial value and one whole block: DesMac has nothing to refuse. (The
  // byte-level MAC directly, as in every PIN command, rather than CipherMac:
  // see pin_derivation.cpp.)
  static_assert(sizeof macInput == 2 * kDesBlockSize, "initial value and one block");
  uint8_t mac[kDesMacSize];
  DesMac(macInput, sizeof macInput, macKey, mac);
  std::memcpy(command, kReloadHeader, sizeof kReloadHeader);
  std::memcpy(command + 5, derivedPin, kDerivedPinSize);
  std::memcpy(command + 11, mac, 4);
  SecureWipe(macInput);
  SecureWipe(macKey);
  SecureWipe(mac);
}

Result ReloadUserPinOnDevice(CardHandle h, const uint8_t (&derivedPin)[kDerivedPinSize],
                             const uint8_t (&soKey)[kSoKeySize]) {
  uint8_t command[kReloadCommandSize];
  BuildReloadCommand(derivedPin, soKey, command);
  const Result result = Transmit(h, command, kReloadCommandSize);
  SecureWipe(command);
  return result;
}

Result ResetUserPinOnDevice(CardHandle h, const char *soPin, const char *newPin) {
  if (!SelectApplicationDfIgnoringMasterFile(h).ok()) return Failed();
  uint8_t derived[kDerivedPinSize + 1];
  DeriveUserPin(newPin, derived);
  // ReloadUserPinOnDevice takes a reference to an array of exactly kDerivedPinSize bytes, so
  // derived, one byte longer for its trailing 0, cannot be passed itself.
  uint8_t newDerived[kDerivedPinSize];
  std::memcpy(newDerived, derived, kDerivedPinSize);
  uint8_t soKey[kSoKeySize];
  ComputeSoKey(soPin, soKey);
  const Result result = ReloadUserPinOnDevice(h, newDerived, soKey);
  SecureWipe(derived);
  SecureWipe(newDerived);
  SecureWipe(soKey);
  return result;
}

}  // namespace qk
