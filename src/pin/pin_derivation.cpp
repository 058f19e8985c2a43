#include "pin/pin_derivation.h"

#include "crypto/cipher.h"
#include "crypto/md5.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace {

// Build settings; see the top-level CMakeLists.txt.
constexpr char kPinDerivationKey[] = QK_PIN_DERIVATION_KEY;
static_assert(sizeof(kPinDerivationKey) == 9, "the PIN-derivation key has 8 characters");
constexpr uint8_t kSoPinFiller = QK_SO_PIN_FILLER;
static_assert(kSoPinFiller != 0, "the SO PIN filler byte is not zero");

uint8_t DecimalNibble(uint8_t nibble) { return nibble > 9 ? nibble - 6 : nibble; }

}  // namespace

void DeriveUserPin(const char *text, uint8_t out[kDerivedPinSize + 1]) {
  uint8_t block[8] = {};
  for (int i = 0; i < 8 && text[i] != '\0'; ++i) block[i] = static_cast<uint8_t>(text[i]);
  uint8_t key[8];
  for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(kPinDerivationKey[i]);
  uint8_t cipher[9] = {};
  CipherEncrypt(block, 8, cipher, key, 1);
  for (int i = 0; i < kDerivedPinSize; ++i) {
    const uint8_t c = cipher[i + 1];
    out[i] = static_cast<uint8_t>(DecimalNibble(c >> 4) << 4 | DecimalNibble(c & 0x0F));
  }
  out[kDerivedPinSize] = 0;
  SecureWipe(block);
  SecureWipe(key);
  SecureWipe(cipher);
}

void ComputeSoKey(const char *text, uint8_t out[kSoKeySize]) {
  uint8_t padded[16];
  for (uint8_t &b : padded) b = kSoPinFiller;
  for (int i = 0; i < 16 && text[i] != '\0'; ++i) padded[i] = static_cast<uint8_t>(text[i]);
  Md5Digest(padded, sizeof padded, out);
  SecureWipe(padded);
}

}  // namespace qk
