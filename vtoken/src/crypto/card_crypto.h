// The card's own cipher primitives, on libgcrypt: DES blocks, the two MACs
// that protect the PIN reload and the key write, MD5 and random bytes. Key
// material passes through here only; every temporary is wiped.
#ifndef VTOKEN_CARD_CRYPTO_H
#define VTOKEN_CARD_CRYPTO_H

#include <cstddef>
#include <cstdint>

namespace vt {

// libgcrypt is initialised on first use; false when it cannot be.
bool GcryptReady();

// One block of single DES, ECB.
bool DesEcbEncrypt(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]);
bool Md5(const uint8_t *data, size_t length, uint8_t digest[16]);

// Single-DES CBC-MAC with a zero initial value over whole blocks (length a
// multiple of 8, at least 8): the last cipher block.
bool DesCbcMac(const uint8_t key[8], const uint8_t *data, size_t length, uint8_t mac[8]);

// ISO/IEC 9797-1 MAC algorithm 3 (retail MAC) under the two-key triple-DES
// key K1|K2 with an initial value, over whole blocks (already padded): CBC
// under K1, then the last block E_K1(D_K2(.)).
bool RetailMac(const uint8_t key[16], const uint8_t iv[8], const uint8_t *data, size_t length, uint8_t mac[8]);

// Unpredictable bytes for card challenges.
bool RandomBytes(uint8_t *out, size_t length);

// Compares without stopping at the first difference, so that timing tells
// nothing about how much of a PIN or MAC was right.
bool SameBytes(const uint8_t *a, const uint8_t *b, size_t length);

}  // namespace vt

#endif
