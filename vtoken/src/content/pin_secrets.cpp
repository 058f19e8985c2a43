#include "content/pin_secrets.h"

#include <cstring>

#include "common/bytes.h"

#ifndef VTOKEN_PIN_DERIVATION_KEY
#define VTOKEN_PIN_DERIVATION_KEY "PINKEY01"
#endif
#ifndef VTOKEN_SO_PIN_FILLER
#define VTOKEN_SO_PIN_FILLER 0xFF
#endif

namespace vt {

namespace {

static_assert(sizeof(VTOKEN_PIN_DERIVATION_KEY) == 9, "the PIN-derivation key has 8 characters");

// Cipher digits 0xA to 0xF fold to 4 to 9 so that every nibble is decimal.
uint8_t FoldNibble(uint8_t n) { return n > 9 ? static_cast<uint8_t>(n - 6) : n; }

}  // namespace

bool DeriveUserPinValue(const uint8_t *pin, size_t length, std::array<uint8_t, 6> &derived) {
  uint8_t block[8] = {};
  uint8_t cipher[8] = {};
  std::memcpy(block, pin, length < 8 ? length : 8);
  const uint8_t *key = reinterpret_cast<const uint8_t *>(VTOKEN_PIN_DERIVATION_KEY);
  bool ok = DesEcbEncrypt(key, block, cipher);
  for (size_t i = 0; i < 6; ++i) {
    uint8_t c = cipher[i + 1];
    derived[i] = static_cast<uint8_t>((FoldNibble(c >> 4) << 4) | FoldNibble(c & 0x0F));
  }
  Wipe(block, sizeof block);
  Wipe(cipher, sizeof cipher);
  return ok;
}

bool SoKeyFromPin(const uint8_t *pin, size_t length, std::array<uint8_t, 16> &key) {
  uint8_t padded[16];
  std::memset(padded, VTOKEN_SO_PIN_FILLER, sizeof padded);
  std::memcpy(padded, pin, length < 16 ? length : 16);
  bool ok = Md5(padded, sizeof padded, key.data());
  Wipe(padded, sizeof padded);
  return ok;
}

}  // namespace vt
