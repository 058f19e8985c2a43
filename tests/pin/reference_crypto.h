// Independent computations of what the PIN commands carry, with OpenSSL's
// DES and MD5: the expected bytes of the tests never come from the
// library's own cipher code.
#ifndef QK_TESTS_PIN_REFERENCE_CRYPTO_H
#define QK_TESTS_PIN_REFERENCE_CRYPTO_H

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace reference {

using Block = std::array<uint8_t, 8>;

inline Block DesBlock(const Block &in, const uint8_t key[8], int direction) {
  DES_cblock k;
  std::memcpy(k, key, 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  DES_cblock input, output;
  std::memcpy(input, in.data(), 8);
  DES_ecb_encrypt(&input, &output, &schedule, direction);
  Block out{};
  std::memcpy(out.data(), output, 8);
  return out;
}

inline Block DesEncrypt(const Block &in, const uint8_t key[8]) { return DesBlock(in, key, DES_ENCRYPT); }
inline Block DesDecrypt(const Block &in, const uint8_t key[8]) { return DesBlock(in, key, DES_DECRYPT); }

inline Block Xor(Block a, const uint8_t *b) {
  for (int i = 0; i < 8; ++i) a[i] ^= b[i];
  return a;
}

// DeriveUserPin: DES of the zero-padded first 8 bytes, bytes 1..6, nibbles
// above 9 lowered by 6.
inline std::array<uint8_t, 6> DerivedPin(const std::string &pin, const char *key = "PINKEY01") {
  Block block{};
  for (size_t i = 0; i < 8 && i < pin.size(); ++i) block[i] = static_cast<uint8_t>(pin[i]);
  const Block c = DesEncrypt(block, reinterpret_cast<const uint8_t *>(key));
  std::array<uint8_t, 6> out{};
  for (int i = 0; i < 6; ++i) {
    uint8_t hi = c[i + 1] >> 4, lo = c[i + 1] & 15;
    if (hi > 9) hi -= 6;
    if (lo > 9) lo -= 6;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

inline std::array<uint8_t, 16> SoKey(const std::string &soPin, uint8_t filler = 0xFF) {
  uint8_t padded[16];
  std::memset(padded, filler, 16);
  std::memcpy(padded, soPin.data(), soPin.size() < 16 ? soPin.size() : 16);
  std::array<uint8_t, 16> out{};
  MD5(padded, 16, out.data());
  return out;
}

// CBC-MAC (ISO/IEC 9797-1 algorithm 1) whose first block is the initial value.
inline Block CbcMac(const uint8_t *data, size_t length, const uint8_t key[8]) {
  Block v{};
  std::memcpy(v.data(), data, 8);
  for (size_t off = 8; off < length; off += 8) v = DesEncrypt(Xor(v, data + off), key);
  return v;
}

// Retail MAC (algorithm 3) with the first block as initial value.
inline Block RetailMac(const uint8_t *data, size_t length, const uint8_t key[16]) {
  const Block v = CbcMac(data, length, key);
  return DesEncrypt(DesDecrypt(v, key + 8), key);
}

}  // namespace reference

#endif
