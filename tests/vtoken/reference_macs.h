// What the card must accept, computed independently with OpenSSL's DES and
// MD5 (never the card's libgcrypt code or the library's own ciphers): the
// derived user PIN, the SO key and the MACs of the PIN reload and key write.
#ifndef TESTS_VTOKEN_REFERENCE_MACS_H
#define TESTS_VTOKEN_REFERENCE_MACS_H

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifndef VTOKEN_TEST_PIN_KEY
#define VTOKEN_TEST_PIN_KEY "PINKEY01"
#endif
#ifndef VTOKEN_TEST_SO_FILLER
#define VTOKEN_TEST_SO_FILLER 0xFF
#endif

namespace vtref {

using Bytes = std::vector<uint8_t>;

inline void Schedule(const uint8_t *key, DES_key_schedule &ks) {
  DES_cblock k;
  std::memcpy(k, key, 8);
  DES_set_key_unchecked(&k, &ks);
}

inline Bytes Des(const uint8_t *key, const uint8_t *in, int direction) {
  DES_key_schedule ks;
  Schedule(key, ks);
  DES_cblock i, o;
  std::memcpy(i, in, 8);
  DES_ecb_encrypt(&i, &o, &ks, direction);
  return Bytes(o, o + 8);
}

// The last block of single-DES CBC under key with an initial value.
inline Bytes CbcLast(const uint8_t *key, const uint8_t iv[8], const Bytes &data) {
  DES_key_schedule ks;
  Schedule(key, ks);
  DES_cblock chain;
  std::memcpy(chain, iv, 8);
  Bytes out(data.size());
  DES_ncbc_encrypt(data.data(), out.data(), static_cast<long>(data.size()), &ks, &chain, DES_ENCRYPT);
  return Bytes(out.end() - 8, out.end());
}

// The user PIN as the card stores it: DES of the zero-padded first 8 bytes,
// cipher bytes 1 to 6 with nibbles above 9 lowered by 6.
inline Bytes DerivedPin(const std::string &pin) {
  uint8_t block[8] = {};
  std::memcpy(block, pin.data(), pin.size() < 8 ? pin.size() : 8);
  Bytes c = Des(reinterpret_cast<const uint8_t *>(VTOKEN_TEST_PIN_KEY), block, DES_ENCRYPT);
  Bytes out;
  for (int i = 1; i <= 6; ++i) {
    int hi = c[i] >> 4, lo = c[i] & 15;
    out.push_back(static_cast<uint8_t>(((hi > 9 ? hi - 6 : hi) << 4) | (lo > 9 ? lo - 6 : lo)));
  }
  return out;
}

inline Bytes SoKey(const std::string &pin) {
  uint8_t padded[16];
  std::memset(padded, VTOKEN_TEST_SO_FILLER, sizeof padded);
  std::memcpy(padded, pin.data(), pin.size() < 16 ? pin.size() : 16);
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
  Bytes mac = CbcLast(key, zero, block);
  Bytes apdu = {0x80, 0x5E, 0x00, 0x00, 0x0A};
  apdu.insert(apdu.end(), pin.begin(), pin.end());
  apdu.insert(apdu.end(), mac.begin(), mac.begin() + 4);
  return apdu;
}

// 84 D4 01 14 17 | 01 01 00 | new key | first 4 bytes of the retail MAC under
// the current key, IV challenge || 0000 0000, over the 24 bytes before the
// MAC and a whole padding block.
inline Bytes KeyWriteCommand(const Bytes &currentKey, const uint8_t challenge[4], const Bytes &newKey) {
  Bytes apdu = {0x84, 0xD4, 0x01, 0x14, 0x17, 0x01, 0x01, 0x00};
  apdu.insert(apdu.end(), newKey.begin(), newKey.end());
  Bytes input = apdu;
  input.push_back(0x80);
  input.resize(32, 0x00);
  uint8_t iv[8] = {};
  std::memcpy(iv, challenge, 4);
  Bytes v = CbcLast(currentKey.data(), iv, input);
  Bytes mac = Des(currentKey.data(), Des(currentKey.data() + 8, v.data(), DES_DECRYPT).data(), DES_ENCRYPT);
  apdu.insert(apdu.end(), mac.begin(), mac.begin() + 4);
  return apdu;
}

}  // namespace vtref

#endif
