// CipherEncrypt and CipherMac: bytes to hex text, one hex operation, and the
// result back to bytes. API documented in cipher.h.
#include "crypto/cipher.h"

#include <cstring>

#include "crypto/des_hex.h"
#include "crypto/hex_text.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace {

constexpr int32_t kTextSize = 128;

enum class Kind { kEncrypt, kMac };

int32_t Run(Kind kind, const uint8_t *data, int32_t length, uint8_t *out, const uint8_t *key, int32_t selector) {
  if (out == nullptr) return 0;
  char dataText[kTextSize];
  char keyText[kTextSize];
  char resultText[kTextSize];
  std::memset(dataText, 0, sizeof dataText);
  std::memset(keyText, 0, sizeof keyText);
  std::memset(resultText, 0, sizeof resultText);

  // Beyond the limit the data text would not hold the data; such input is
  // refused like any other, with an empty result.
  if (data != nullptr && key != nullptr && length >= 0 && length <= kCipherMaxDataBytes) {
    int32_t dataLength = length;
    BytesToHex(data, &dataLength, dataText);
    const uint8_t low = static_cast<uint8_t>(selector & 0xFF);
    int32_t keyLength = (low & 1) ? 8 : 16;
    BytesToHex(key, &keyLength, keyText);
    if (kind == Kind::kEncrypt) {
      if (low == 0) {
        TripleDesEncryptHex(dataText, keyText, kModeEcb, resultText);
      } else {
        DesEncryptHex(dataText, keyText, kModeEcb, resultText);
      }
    } else {
      if (low == 0) {
        RetailMacHex(dataText, keyText, resultText);
      } else {
        DesMacHex(dataText, keyText, resultText);
      }
    }
  }

  int32_t resultLength = static_cast<int32_t>(std::strlen(resultText));
  HexToBytes(resultText, &resultLength, out);
  SecureWipe(dataText);
  SecureWipe(keyText);
  SecureWipe(resultText);
  return 0;
}

}  // namespace

int32_t CipherEncrypt(const uint8_t *data, int32_t length, uint8_t *out, const uint8_t *key, int32_t selector) {
  return Run(Kind::kEncrypt, data, length, out, key, selector);
}

int32_t CipherMac(const uint8_t *data, int32_t length, uint8_t *out, const uint8_t *key, int32_t selector) {
  return Run(Kind::kMac, data, length, out, key, selector);
}

}  // namespace qk
