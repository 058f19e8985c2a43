// The PIN reload command: the security officer sets a new user PIN without
// the old one, proving the SO key with a MAC instead.
//   80 5E 00 00 0A | new derived PIN (6) | MAC (4)
// MAC: the first 4 bytes of the single-DES CBC-MAC (zero initial value) of
// the new PIN padded with 80 00, under the SO key's two halves XORed.
// A wrong MAC counts against the SO key's tries.
#include <cstring>

#include "commands/apdu_commands.h"
#include "common/bytes.h"
#include "crypto/card_crypto.h"
#include "card/pin_checks.h"

namespace vt {

namespace {

constexpr size_t kPinLength = 6;
constexpr size_t kMacLength = 4;

bool ReloadMacRight(const SoKeyRecord &so, const uint8_t *pin, const uint8_t *mac) {
  uint8_t key[8];
  uint8_t block[8] = {};
  uint8_t expected[8];
  for (size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(so.value[i] ^ so.value[8 + i]);
  std::memcpy(block, pin, kPinLength);
  block[kPinLength] = 0x80;  // ISO/IEC 9797-1 padding method 2
  bool right = DesCbcMac(key, block, sizeof block, expected) && SameBytes(expected, mac, kMacLength);
  Wipe(key, sizeof key);
  Wipe(block, sizeof block);
  Wipe(expected, sizeof expected);
  return right;
}

}  // namespace

Answer ReloadUserPin(CommandContext &c, const Apdu &apdu, uint8_t *) {
  if (apdu.p1 != 0 || apdu.p2 != 0) return Sw(kSwWrongP1P2);
  if (apdu.lc != kPinLength + kMacLength || apdu.hasLe) return Sw(kSwWrongLength);
  FileNode *df = c.CurrentDf();
  if (df == nullptr) return Sw(kSwFileNotFound);
  if (!df->userPin || !df->soKey) return Sw(kSwNoSecretRecord);
  const uint8_t *pin = apdu.data;
  // A blocked SO key judges nothing, so the MAC is not even computed then;
  // nor is it when the try cannot be kept.
  const uint16_t spent = SpendTry(c, *df->soKey);
  if (spent != kSwOk) return Sw(spent);
  if (!ReloadMacRight(*df->soKey, pin, apdu.data + kPinLength)) return Sw(WrongProof(*df->soKey));
  // The SO key's tries back, and the new user PIN with all of its own (a
  // reload also unblocks), in one change.
  TokenChange change = SecretChange(c, Restored(*df->soKey));
  UserPinRecord reloaded = Restored(*df->userPin);
  std::memcpy(reloaded.value.data(), pin, kPinLength);
  change.userPin = reloaded;
  Wipe(reloaded.value.data(), reloaded.value.size());
  return Sw(KeepRightProof(c, change));
}

}  // namespace vt
