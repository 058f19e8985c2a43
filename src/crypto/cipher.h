// The byte entry points: ECB encryption and the MACs with the results of
// the hex-text operations of des_hex.h, computed at the byte level.
//
// Selector: only its low byte counts. An odd low byte means an 8-byte key,
// an even one a 16-byte key; a low byte of 0 chooses triple DES
// (TripleDesEncryptHex, RetailMacHex), any other single DES (DesEncryptHex,
// DesMacHex). The two named selectors are kSelectorSingleDes (1) and
// kSelectorTripleDes (0).
//
// Both always return 0 and pass no failure on. Input the hex operation
// refuses (data that is not whole blocks, a selector whose key length does
// not fit the operation, such as 2) and input beyond the limits (length
// negative or above 56 bytes, null data or key) leave the result empty:
// out then receives the single zero byte.
#ifndef QK_CRYPTO_CIPHER_H
#define QK_CRYPTO_CIPHER_H

#include <cstdint>

namespace qk {

// The most data bytes the entry points take. It is the limit they have
// always had, from working texts of 128 hex characters (63 bytes, of which
// whole blocks make 56).
constexpr int32_t kCipherMaxDataBytes = 56;

// The selectors by name.
enum CipherSelector : int32_t {
  kSelectorTripleDes = 0,  // two-key triple DES, retail MAC; 16-byte key
  kSelectorSingleDes = 1,  // single DES, CBC-MAC; 8-byte key
};

// ECB encryption of data[0..length). Writes as many bytes as the data has,
// then one zero byte: out must hold length + 1 bytes.
int32_t CipherEncrypt(const uint8_t *data, int32_t length, uint8_t *out, const uint8_t *key, int32_t selector);

// MAC of data[0..length), the first 8 bytes being the initial value. Writes
// 8 bytes, then one zero byte: out must hold 9 bytes.
int32_t CipherMac(const uint8_t *data, int32_t length, uint8_t *out, const uint8_t *key, int32_t selector);

}  // namespace qk

#endif
