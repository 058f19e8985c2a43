// The key-write command: a new SO key, under a retail MAC of the current SO
// key that binds it to the challenge just given on this handle. Writing the
// key over itself is how the SO PIN is proven.
//   84 D4 01 14 17 | 01 01 00 | new key (16) | MAC (4)
// MAC: the first 4 bytes of ISO/IEC 9797-1 MAC algorithm 3 under the current
// key K1|K2, initial value challenge || 00 00 00 00, over the first 24
// command bytes padded with method 2 (a whole block 80 00 .. follows).
// A wrong MAC counts against the SO key's tries.
#include <cstring>

#include "commands/apdu_commands.h"
#include "common/bytes.h"
#include "crypto/card_crypto.h"
#include "card/pin_checks.h"

namespace vt {

namespace {

constexpr size_t kHeaderLength = 5;
constexpr uint8_t kKeyReference[] = {0x01, 0x01, 0x00};  // the bytes before the key
constexpr size_t kKeyLength = 16;
constexpr size_t kMacLength = 4;
constexpr size_t kDataLength = sizeof kKeyReference + kKeyLength + kMacLength;
constexpr size_t kMacInput = kHeaderLength + sizeof kKeyReference + kKeyLength;  // 24 bytes, 3 blocks

bool KeyWriteMacRight(const SoKeyRecord &so, const Challenge &challenge, const Apdu &apdu) {
  uint8_t iv[8] = {};
  uint8_t input[kMacInput + 8] = {};
  uint8_t expected[8];
  std::memcpy(iv, challenge.bytes.data(), challenge.bytes.size());
  const uint8_t header[kHeaderLength] = {apdu.cla, apdu.ins, apdu.p1, apdu.p2, static_cast<uint8_t>(apdu.lc)};
  std::memcpy(input, header, kHeaderLength);
  std::memcpy(input + kHeaderLength, apdu.data, kMacInput - kHeaderLength);
  input[kMacInput] = 0x80;  // padding method 2: the input fills whole blocks, so a block follows
  bool right = RetailMac(so.value.data(), iv, input, sizeof input, expected) &&
               SameBytes(expected, apdu.data + kDataLength - kMacLength, kMacLength);
  Wipe(input, sizeof input);
  Wipe(expected, sizeof expected);
  return right;
}

}  // namespace

Answer WriteSoKey(CommandContext &c, const Apdu &apdu, uint8_t *) {
  if (apdu.p1 != 0x01 || apdu.p2 != 0x14) return Sw(kSwWrongP1P2);
  if (apdu.lc != kDataLength || apdu.hasLe) return Sw(kSwWrongLength);
  if (std::memcmp(apdu.data, kKeyReference, sizeof kKeyReference) != 0) return Sw(kSwWrongData);
  FileNode *df = c.CurrentDf();
  if (df == nullptr) return Sw(kSwFileNotFound);
  if (!df->soKey) return Sw(kSwNoSecretRecord);
  // Without a fresh challenge the MAC could be replayed: refused, nothing counted.
  if (!c.challenge.present) return Sw(kSwNoChallenge);
  const SoKeyRecord &so = *df->soKey;
  const uint16_t spent = SpendTry(c, so);
  if (spent != kSwOk) return Sw(spent);
  if (!KeyWriteMacRight(so, c.challenge, apdu)) return Sw(WrongProof(so));
  // The new key (the same one, to prove the SO PIN) with every try.
  SoKeyRecord written = Restored(so);
  std::memcpy(written.value.data(), apdu.data + sizeof kKeyReference, kKeyLength);
  const uint16_t kept = KeepRightProof(c, SecretChange(c, written));
  Wipe(written.value.data(), written.value.size());
  return Sw(kept);
}

}  // namespace vt
