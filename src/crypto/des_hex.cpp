// The four hex-text operations: one sequence of checks, then the text is
// decoded piece by piece and run through the byte level (des.h,
// des_mac.h). API documented in des_hex.h.
#include "crypto/des_hex.h"

#include <cstring>

#include "crypto/des.h"
#include "crypto/des_mac.h"
#include "crypto/hex_text.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace {

enum class Operation { kDesEncrypt, kTripleDesEncrypt, kDesMac, kRetailMac };

bool IsTripleDes(Operation op) { return op == Operation::kTripleDesEncrypt || op == Operation::kRetailMac; }
bool IsMac(Operation op) { return op == Operation::kDesMac || op == Operation::kRetailMac; }

// The text has no length limit; it is decoded this many blocks at a time.
constexpr std::size_t kPieceBlocks = 8;

// Reads 2 * size checked hex digits into bytes.
void DecodeHex(const char *text, uint8_t *bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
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
  DecodeHex(key, keyBytes, keyChars / 2);
  // The retail MAC runs on the triple-DES schedule too (see des_mac.h).
  DesKeySchedule schedule;
  if (IsTripleDes(op)) {
    TripleDesScheduleKeys(&schedule, keyBytes);
  } else {
    DesScheduleKeys(&schedule, keyBytes, DesDirection::kEncrypt);
  }
  SecureWipe(keyBytes);

  uint8_t chain[kDesBlockSize] = {};
  std::size_t offset = 0;
  if (chained) {
    DecodeHex(data, chain, kDesBlockSize);
    offset = kDesBlockSize;
  }
  out[0] = '\0';
  char *next = out;
  uint8_t piece[kPieceBlocks * kDesBlockSize];
  while (offset < dataBytes) {
    const std::size_t size = dataBytes - offset < sizeof piece ? dataBytes - offset : sizeof piece;
    DecodeHex(data + 2 * offset, piece, size);
    const std::size_t blocks = size / kDesBlockSize;
    if (IsMac(op)) {
      DesRunMac(schedule, chain, piece, blocks);
    } else {
      if (chained) {
        DesRunCbc(schedule, chain, piece, piece, blocks);
      } else {
        DesRunEcb(schedule, piece, piece, blocks);
      }
      next += FormatHex(piece, next, static_cast<int32_t>(size));
    }
    offset += size;
  }
  if (IsMac(op)) {
    DesFinishMac(schedule, chain);
    FormatHex(chain, out, kDesMacSize);
  }

  DesWipeSchedule(&schedule);
  SecureWipe(chain);
  SecureWipe(piece);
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
