// The four hex-text operations share one sequence of checks and one block
// loop. API documented in des_hex.h.
#include "crypto/des_hex.h"

#include <cstring>

#include "crypto/des.h"
#include "crypto/hex_text.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace {

enum class Operation { kDesEncrypt, kTripleDesEncrypt, kDesMac, kRetailMac };

bool IsTripleDes(Operation op) { return op == Operation::kTripleDesEncrypt || op == Operation::kRetailMac; }
bool IsMac(Operation op) { return op == Operation::kDesMac || op == Operation::kRetailMac; }

// Reads 2 * size checked hex digits into bytes.
void DecodeHex(const char *text, uint8_t *bytes, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
  }
}

int16_t Run(Operation op, const char *data, const char *key, int16_t mode, char *out) {
  if (!IsHexText(data) || !IsHexText(key)) return kHexNotHex;
  if (!IsMac(op) && mode != kModeEcb && mode != kModeCbc) return kHexBadMode;
  const std::size_t keyChars = std::strlen(key);
  if (keyChars != (IsTripleDes(op) ? 2u * kTripleDesKeySize : 2u * kDesKeySize)) return kHexBadKeyLength;
  const std::size_t dataBytes = std::strlen(data) / 2;
  if (dataBytes % kDesBlockSize != 0) return kHexNotWholeBlocks;
  const bool chained = IsMac(op) || mode == kModeCbc;
  if (chained && dataBytes < 2u * kDesBlockSize) return kHexNoInitialValue;

  uint8_t keyBytes[kTripleDesKeySize];
  DecodeHex(key, keyBytes, static_cast<int32_t>(keyChars / 2));
  // Encryption and every MAC block but a retail MAC's output transform
  // use this schedule; a retail MAC chains under K1 alone.
  DesKeySchedule schedule;
  if (op == Operation::kTripleDesEncrypt) {
    TripleDesScheduleKeys(&schedule, keyBytes);
  } else {
    DesScheduleKeys(&schedule, keyBytes, DesDirection::kEncrypt);
  }

  uint8_t chain[kDesBlockSize] = {};
  std::size_t offset = 0;
  if (chained) {
    DecodeHex(data, chain, kDesBlockSize);
    offset = kDesBlockSize;
  }
  out[0] = '\0';
  char *next = out;
  uint8_t block[kDesBlockSize];
  for (; offset < dataBytes; offset += kDesBlockSize) {
    DecodeHex(data + 2 * offset, block, kDesBlockSize);
    if (chained) {
      for (int i = 0; i < kDesBlockSize; ++i) block[i] ^= chain[i];
    }
    DesRunBlock(schedule, block);
    if (chained) std::memcpy(chain, block, sizeof chain);
    if (!IsMac(op)) next += FormatHex(block, next, kDesBlockSize);
  }
  if (op == Operation::kRetailMac) {
    // Output transform 3: E K1 (D K2 (V)), and the last block was already
    // E K1 of its input, so this is the triple-DES schedule less one pass.
    DesResetSchedule(&schedule);
    DesAppendPass(&schedule, keyBytes + kDesKeySize, DesDirection::kDecrypt);
    DesAppendPass(&schedule, keyBytes, DesDirection::kEncrypt);
    DesRunBlock(schedule, chain);
  }
  if (IsMac(op)) FormatHex(chain, out, kDesBlockSize);

  DesWipeSchedule(&schedule);
  SecureWipe(keyBytes);
  SecureWipe(chain);
  SecureWipe(block);
  return kHexOk;
}

}  // namespace

int16_t DesEncryptHex(const char *data, const char *key, int16_t mode, char *out) {
  return Run(Operation::kDesEncrypt, data, key, mode, out);
}

int16_t TripleDesEncryptHex(const char *data, const char *key, int16_t mode, char *out) {
  return Run(Operation::kTripleDesEncrypt, data, key, mode, out);
}

int16_t DesMacHex(const char *data, const char *key, char *out) {
  return Run(Operation::kDesMac, data, key, kModeCbc, out);
}

int16_t RetailMacHex(const char *data, const char *key, char *out) {
  return Run(Operation::kRetailMac, data, key, kModeCbc, out);
}

}  // namespace qk
