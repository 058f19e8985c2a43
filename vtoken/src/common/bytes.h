// Byte-order and hexadecimal helpers of the virtual token.
#ifndef VTOKEN_BYTES_H
#define VTOKEN_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vt {

inline uint16_t GetBe16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void PutBe16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline uint32_t GetLe32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Upper-case hex of the bytes, appended to out.
void AppendHex(std::string &out, const uint8_t *data, size_t length);
std::string Hex(const uint8_t *data, size_t length);
// Value of one hex digit (either case), or -1.
int HexDigit(char c);
// Decodes exactly 2 * length hex digits; false on any other character.
bool DecodeHex(const char *text, size_t textLength, uint8_t *out, size_t length);

// Overwrites secrets so that the stores stay in the program.
void Wipe(void *data, size_t length);

}  // namespace vt

#endif
