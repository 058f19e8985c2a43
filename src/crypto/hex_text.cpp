// Hex text conversions. API documented in hex_text.h.
#include "crypto/hex_text.h"

namespace qk {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

inline void PutHexByte(char *out, uint8_t byte) {
  out[0] = kDigits[byte >> 4];
  out[1] = kDigits[byte & 0x0F];
}

// A digit's value for reading, where a non-digit counts as 0.
inline uint8_t DigitOrZero(char c) {
  // The test for a negative value must come before the cast, because -1 as a uint8_t would be 255
  // and fill both digits of the byte.
  const int32_t v = HexDigitValue(c);
  return static_cast<uint8_t>(v < 0 ? 0 : v);
}

}  // namespace

int32_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int32_t FormatHex(const uint8_t *bytes, char *out, int32_t count) {
  if (out == nullptr) return 0;
  if (count <= 0 || bytes == nullptr) {
    out[0] = '\0';
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) PutHexByte(out + 2 * i, bytes[i]);
  out[2 * count] = '\0';
  return 2 * count;
}

void BytesToHex(const uint8_t *bytes, int32_t *length, char *out) {
  if (length == nullptr || out == nullptr) return;
  const int32_t n = *length;
  // A null bytes pointer passes when the count is 0; FormatHex then writes the empty text.
  if (n < 0 || n > kBytesToHexMaxBytes || (bytes == nullptr && n > 0)) {
    out[0] = '\0';
    *length = 0;
    return;
  }
  *length = FormatHex(bytes, out, n);
}

void HexToBytes(const char *text, int32_t *length, uint8_t *out) {
  if (length == nullptr || out == nullptr) return;
  const int32_t n = *length;
  if (n < 0 || n > kHexToBytesMaxChars || text == nullptr) {
    out[0] = 0;
    *length = 0;
    return;
  }
  int32_t count = 0;
  // Both characters of a pair are tested for NUL before a byte is stored, high one first, so a
  // text ending mid-pair yields only its whole pairs. With *length 5 and text "1A2", one byte 0x1A
  // is stored and the loop stops at the missing low digit.
  for (; count < n / 2; ++count) {
    const char high = text[2 * count];
    if (high == '\0') break;
    const char low = text[2 * count + 1];
    if (low == '\0') break;
    out[count] = static_cast<uint8_t>(DigitOrZero(high) << 4 | DigitOrZero(low));
  }
  out[count] = 0;
  *length = count;
}

bool IsHexText(const char *text) {
  if (text == nullptr) return false;
  const char *p = text;
  for (; *p != '\0'; ++p) {
    if (HexDigitValue(*p) < 0) return false;
  }
  // Here p stands on the NUL, so the difference is the text's length.
  return (p - text) % 2 == 0;
}

int32_t HexPairValue(const char *text, int32_t n) {
  if (text == nullptr || n < 1) return 0;
  // Walk to the pair without measuring the whole text.
  const char *p = text;
  // Each step checks both characters before moving two on, so p cannot jump over the terminator.
  // For n = 3 the loop runs twice and leaves p at text + 4.
  for (int32_t i = 1; i < n; ++i, p += 2) {
    if (p[0] == '\0' || p[1] == '\0') return 0;
  }
  if (p[0] == '\0' || p[1] == '\0') return 0;
  return DigitOrZero(p[0]) << 4 | DigitOrZero(p[1]);
}

void AppendHexByte(char *text, uint8_t byte) {
  if (text == nullptr) return;
  char *end = text;
  while (*end != '\0') ++end;
  // The first digit overwrites the old NUL, so the text is unterminated until the new one is
  // written behind the second digit.
  PutHexByte(end, byte);
  end[2] = '\0';
}

}  // namespace qk
