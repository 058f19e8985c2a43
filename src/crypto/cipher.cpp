// CipherEncrypt and CipherMac straight over the byte level. They give what
// the hex operations of des_hex.h give for text made from the same bytes,
// without making the text. API documented in cipher.h.
#include "crypto/cipher.h"

#include <cstring>

#include "crypto/des.h"
#include "crypto/des_mac.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace {

// What the selector chooses, and whether the hex operation would take the
// input: the key length the low byte gives must be the operation's (an
// even non-zero low byte gives single DES a 16-byte key, which it refuses),
// and the data must fit the entry points' 128-character texts.
struct Choice {
  bool accepted;
  bool tripleDes;
};

Choice Choose(const uint8_t *data, int32_t length, const uint8_t *key, int32_t selector) {
  const uint8_t low = static_cast<uint8_t>(selector & 0xFF);
  const bool tripleDes = low == kSelectorTripleDes;
  const bool keyFits = (low & 1) != 0 || tripleDes;
  const bool inLimits = data != nullptr && key != nullptr && length >= 0 && length <= kCipherMaxDataBytes;
  return Choice{keyFits && inLimits, tripleDes};
}

}  // namespace

int32_t CipherEncrypt(const uint8_t *data, int32_t length, uint8_t *out, const uint8_t *key, int32_t selector) {
  if (out == nullptr) return 0;
  const Choice choice = Choose(data, length, key, selector);
  if (!choice.accepted || length % kDesBlockSize != 0) {
    out[0] = 0;
    return 0;
  }
  // Through a buffer of its own, so that out may overlap data in any way,
  // as it could when the data went through a hex text first.
  uint8_t buffer[kCipherMaxDataBytes];
  std::memcpy(buffer, data, static_cast<std::size_t>(length));
  DesKeySchedule schedule;
  if (choice.tripleDes) {
    TripleDesScheduleKeys(&schedule, key);
  } else {
    DesScheduleKeys(&schedule, key, DesDirection::kEncrypt);
  }
  DesRunEcb(schedule, buffer, buffer, static_cast<std::size_t>(length / kDesBlockSize));
  DesWipeSchedule(&schedule);
  std::memcpy(out, buffer, static_cast<std::size_t>(length));
  out[length] = 0;
  SecureWipe(buffer);
  return 0;
}

int32_t CipherMac(const uint8_t *data, int32_t length, uint8_t *out, const uint8_t *key, int32_t selector) {
  if (out == nullptr) return 0;
  const Choice choice = Choose(data, length, key, selector);
  uint8_t mac[kDesMacSize];
  int16_t code = kDesNotWholeBlocks;
  if (choice.accepted) {
    const std::size_t size = static_cast<std::size_t>(length);
    code = choice.tripleDes ? RetailMac(data, size, key, mac) : DesMac(data, size, key, mac);
  }
  if (code == kDesOk) {
    std::memcpy(out, mac, sizeof mac);
    out[kDesMacSize] = 0;
  } else {
    out[0] = 0;
  }
  SecureWipe(mac);
  return 0;
}

}  // namespace qk
