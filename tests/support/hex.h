// Readable byte literals for the tests, independent of the library's own hex
// conversions: hex text to bytes (Bytes) and bytes to hex text (Hex).
#ifndef QK_TESTS_SUPPORT_HEX_H
#define QK_TESTS_SUPPORT_HEX_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qk_test {

// "01 23 ab" or "0123AB" -> bytes; spaces are ignored.
inline std::vector<uint8_t> Bytes(const std::string &hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit in test literal");
  };
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex test literal");
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(digit(digits[i]) << 4 | digit(digits[i + 1])));
  }
  return out;
}

// Bytes -> upper-case hex, no separators.
inline std::string Hex(const uint8_t *bytes, std::size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

inline std::string Hex(const std::vector<uint8_t> &bytes) { return Hex(bytes.data(), bytes.size()); }
// The bytes of a text (a registry value name, say) as hex.
inline std::string Hex(const std::string &bytes) {
  return Hex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Upper-case form of a hex literal, for comparing with produced text.
inline std::string Upper(const std::string &hex) { return Hex(Bytes(hex)); }

// Lower-case copy of a text.
inline std::string Lower(std::string text) {
  for (char &c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace qk_test

#endif
