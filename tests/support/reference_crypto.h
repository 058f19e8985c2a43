// Independent computations of what the PIN commands carry, with OpenSSL's
// DES and MD5: the expected bytes of the tests never come from the library's
// own cipher code, nor from the virtual token's. The PIN-derivation key and
// the SO PIN filler are the build's (QK_PIN_DERIVATION_KEY and
// QK_SO_PIN_FILLER, passed to every test program by cmake/QkTesting.cmake).
#ifndef QK_TESTS_SUPPORT_REFERENCE_CRYPTO_H
#define QK_TESTS_SUPPORT_REFERENCE_CRYPTO_H

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if !defined(QK_TEST_PIN_DERIVATION_KEY) || !defined(QK_TEST_SO_PIN_FILLER)
#error "the test programs get the build settings from cmake/QkTesting.cmake"
#endif

namespace reference {

using Bytes = std::vector<uint8_t>;

constexpr char kPinDerivationKey[] = QK_TEST_PIN_DERIVATION_KEY;
static_assert(sizeof kPinDerivationKey == 9, "the PIN-derivation key has 8 characters");
constexpr uint8_t kSoPinFiller = QK_TEST_SO_PIN_FILLER;

// One DES block (DES_ENCRYPT or DES_DECRYPT) under an 8-byte key.
inline Bytes Des(const uint8_t *key, const uint8_t *in, int direction) {
  DES_cblock k;
  std::memcpy(k, key, 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  DES_cblock input, output;
  std::memcpy(input, in, 8);
  DES_ecb_encrypt(&input, &output, &schedule, direction);
  return Bytes(output, output + 8);
}

// The last block of single-DES CBC of data (whole blocks) under key, from
// the initial value iv.
inline Bytes CbcLast(const uint8_t *key, const uint8_t iv[8], const Bytes &data) {
  Bytes v(iv, iv + 8);
  for (size_t off = 0; off + 8 <= data.size(); off += 8) {
    uint8_t block[8];
    for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(v[i] ^ data[off + i]);
    v = Des(key, block, DES_ENCRYPT);
  }
  return v;
}

// CBC-MAC (ISO/IEC 9797-1 algorithm 1) whose first block is the initial value.
inline Bytes CbcMac(const uint8_t *data, size_t length, const uint8_t key[8]) {
  return CbcLast(key, data, Bytes(data + 8, data + length));
}

// Retail MAC (algorithm 3) with the first block as initial value.
inline Bytes RetailMac(const uint8_t *data, size_t length, const uint8_t key[16]) {
  const Bytes v = CbcMac(data, length, key);
  return Des(key, Des(key + 8, v.data(), DES_DECRYPT).data(), DES_ENCRYPT);
}

// The user PIN as the card stores it: DES of the zero-padded first 8 bytes
// under the PIN-derivation key, cipher bytes 1 to 6 with nibbles above 9
// lowered by 6.
inline Bytes DerivedPin(const std::string &pin) {
  uint8_t block[8] = {};
  std::memcpy(block, pin.data(), pin.size() < 8 ? pin.size() : 8);
  const Bytes c = Des(reinterpret_cast<const uint8_t *>(kPinDerivationKey), block, DES_ENCRYPT);
  Bytes out;
  for (int i = 1; i <= 6; ++i) {
    const int hi = c[i] >> 4, lo = c[i] & 15;
    out.push_back(static_cast<uint8_t>(((hi > 9 ? hi - 6 : hi) << 4) | (lo > 9 ? lo - 6 : lo)));
  }
  return out;
}

// MD5 of the SO PIN padded to 16 bytes with the filler.
inline Bytes SoKey(const std::string &soPin) {
  uint8_t padded[16];
  std::memset(padded, kSoPinFiller, sizeof padded);
  std::memcpy(padded, soPin.data(), soPin.size() < 16 ? soPin.size() : 16);
  uint8_t digest[16];
  MD5(padded, sizeof padded, digest);
  return Bytes(digest, digest + 16);
}

// 80 5E 00 00 0A | pin | first 4 bytes of the CBC-MAC (zero IV) of pin || 80 00
// under the SO key's halves XORed.
inline Bytes ReloadCommand(const Bytes &soKey, const Bytes &pin) {
  uint8_t key[8], zero[8] = {};
  for (int i = 0; i < 8; ++i) key[i] = soKey[i] ^ soKey[8 + i];
  Bytes block = pin;
  block.push_back(0x80);
  block.push_back(0x00);
  const Bytes mac = CbcLast(key, zero, block);
  // Built with room for the whole command: GCC 12 at -O3 otherwise warns
  // falsely that the growing copy writes past the five header bytes.
  Bytes apdu;
  apdu.reserve(5 + pin.size() + 4);
  apdu.assign({0x80, 0x5E, 0x00, 0x00, 0x0A});
  apdu.insert(apdu.end(), pin.begin(), pin.end());
  apdu.insert(apdu.end(), mac.begin(), mac.begin() + 4);
  return apdu;
}

// 84 D4 01 14 17 | 01 01 00 | new key | first 4 bytes of the retail MAC under
// the current key, IV challenge || 0000 0000, over the 24 bytes before the
// MAC and a whole padding block.
inline Bytes KeyWriteCommand(const Bytes &currentKey, const uint8_t challenge[4], const Bytes &newKey) {
  Bytes apdu;  // room for the whole command, as in ReloadCommand
  apdu.reserve(8 + newKey.size() + 4);
  apdu.assign({0x84, 0xD4, 0x01, 0x14, 0x17, 0x01, 0x01, 0x00});
  apdu.insert(apdu.end(), newKey.begin(), newKey.end());
  Bytes input = apdu;
  input.push_back(0x80);
  input.resize(32, 0x00);
  uint8_t iv[8] = {};
  std::memcpy(iv, challenge, 4);
  const Bytes v = CbcLast(currentKey.data(), iv, input);
  const Bytes mac = Des(currentKey.data(), Des(currentKey.data() + 8, v.data(), DES_DECRYPT).data(), DES_ENCRYPT);
  apdu.insert(apdu.end(), mac.begin(), mac.begin() + 4);
  return apdu;
}

}  // namespace reference

#endif
