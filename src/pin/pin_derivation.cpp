#include "pin/pin_derivation.h"

#include "crypto/des.h"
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
  uint8_t block[kDesBlockSize] = {};
  for (int i = 0; i < kDesBlockSize && text[i] != '\0'; ++i) block[i] = static_cast<uint8_t>(text[i]);
  uint8_t key[kDesKeySize];
  for (int i = 0; i < kDesKeySize; ++i) key[i] = static_cast<uint8_t>(kPinDerivationKey[i]);
  // One block under a fixed key: the byte-level DES directly, not the
  // CipherEncrypt entry point, whose selector, length limits and "always 0"
  // answer are there for callers of the hex-text era and would only hide a
  // refusal here. DesEncryptBlock encrypts in place and wipes its own key
  // schedule.
  DesEncryptBlock(block, key);
  for (int i = 0; i < kDerivedPinSize; ++i) {
    const uint8_t c = block[i + 1];
    out[i] = static_cast<uint8_t>(DecimalNibble(c >> 4) << 4 | DecimalNibble(c & 0x0F));
  }
  out[kDerivedPinSize] = 0;
  SecureWipe(block);
  SecureWipe(key);
}

void ComputeSoKey(const char *text, uint8_t out[kSoKeySize]) {
  uint8_t padded[16];
  for (uint8_t &b : padded) b = kSoPinFiller;
  for (int i = 0; i < 16 && text[i] != '\0'; ++i) padded[i] = static_cast<uint8_t>(text[i]);
  Md5Digest(padded, sizeof padded, out);
  SecureWipe(padded);
}

}  // namespace qk
