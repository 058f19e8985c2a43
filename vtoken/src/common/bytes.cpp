#include "common/bytes.h"

namespace vt {

void AppendHex(std::string &out, const uint8_t *data, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
}

std::string Hex(const uint8_t *data, size_t length) {
  std::string s;
  AppendHex(s, data, length);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool DecodeHex(const char *text, size_t textLength, uint8_t *out, size_t length) {
  if (textLength != 2 * length) return false;
  for (size_t i = 0; i < length; ++i) {
    int hi = HexDigit(text[2 * i]);
    int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>((hi << 4) | lo);
  }
  return true;
}

void Wipe(void *data, size_t length) {
  volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
  while (length--) *p++ = 0;
#if defined(__GNUC__)
  __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}

}  // namespace vt
