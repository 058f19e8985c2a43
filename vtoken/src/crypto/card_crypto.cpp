#include "crypto/card_crypto.h"

#include <gcrypt.h>

#include <cstring>

#include "common/bytes.h"
#include "platform/platform.h"

namespace vt {

namespace {

constexpr size_t kBlock = 8;

// A cipher handle closed (and its key schedule wiped by libgcrypt) on every path.
class Cipher {
 public:
  Cipher(int algo, int mode, const uint8_t *key, size_t keyLength) {
    if (!GcryptReady() || gcry_cipher_open(&hd_, algo, mode, 0) != 0) {
      hd_ = nullptr;
      return;
    }
    // A key the card holds is a key, weak or not: MD5 output or a tester's
    // value may be one, and the card must still answer.
    gcry_cipher_ctl(hd_, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
    gcry_error_t err = gcry_cipher_setkey(hd_, key, keyLength);
    ok_ = err == 0 || gcry_err_code(err) == GPG_ERR_WEAK_KEY;
  }
  ~Cipher() {
    if (hd_ != nullptr) gcry_cipher_close(hd_);
  }
  Cipher(const Cipher &) = delete;
  Cipher &operator=(const Cipher &) = delete;

  bool SetIv(const uint8_t iv[kBlock]) { return ok_ && gcry_cipher_setiv(hd_, iv, kBlock) == 0; }
  bool Encrypt(uint8_t *out, const uint8_t *in, size_t length) {
    return ok_ && gcry_cipher_encrypt(hd_, out, length, in, length) == 0;
  }

 private:
  gcry_cipher_hd_t hd_ = nullptr;
  bool ok_ = false;
};

bool WholeBlocks(size_t length) { return length >= kBlock && length % kBlock == 0; }

// The CBC chain value after `length` bytes under single DES (iv when 0 bytes).
bool CbcChain(const uint8_t key[8], const uint8_t iv[kBlock], const uint8_t *data, size_t length,
              uint8_t chain[kBlock]) {
  std::memcpy(chain, iv, kBlock);
  if (length == 0) return true;
  Cipher des(GCRY_CIPHER_DES, GCRY_CIPHER_MODE_CBC, key, 8);
  if (!des.SetIv(iv)) return false;
  uint8_t block[kBlock];
  bool ok = true;
  for (size_t off = 0; ok && off < length; off += kBlock) ok = des.Encrypt(block, data + off, kBlock);
  if (ok) std::memcpy(chain, block, kBlock);
  Wipe(block, sizeof block);
  return ok;
}

}  // namespace

bool GcryptReady() {
  // gcry_check_version initialises the library; it is safe to call again.
  static const bool ready = [] {
    if (gcry_check_version(nullptr) == nullptr) return false;
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

bool DesEcbEncrypt(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
  Cipher des(GCRY_CIPHER_DES, GCRY_CIPHER_MODE_ECB, key, 8);
  return des.Encrypt(out, in, kBlock);
}

bool Md5(const uint8_t *data, size_t length, uint8_t digest[16]) {
  if (!GcryptReady()) return false;
  gcry_md_hash_buffer(GCRY_MD_MD5, digest, data, length);
  return true;
}

bool DesCbcMac(const uint8_t key[8], const uint8_t *data, size_t length, uint8_t mac[8]) {
  if (!WholeBlocks(length)) return false;
  const uint8_t zero[kBlock] = {};
  return CbcChain(key, zero, data, length, mac);
}

bool RetailMac(const uint8_t key[16], const uint8_t iv[8], const uint8_t *data, size_t length, uint8_t mac[8]) {
  if (!WholeBlocks(length)) return false;
  // CBC under K1 up to the last block; the last block then goes through
  // E_K1(D_K2(E_K1(.))), which is two-key triple DES with K1|K2|K1.
  uint8_t chain[kBlock];
  uint8_t last[kBlock];
  uint8_t ede[24];
  bool ok = CbcChain(key, iv, data, length - kBlock, chain);
  for (size_t i = 0; i < kBlock; ++i) last[i] = static_cast<uint8_t>(data[length - kBlock + i] ^ chain[i]);
  std::memcpy(ede, key, 16);
  std::memcpy(ede + 16, key, 8);
  if (ok) {
    Cipher tdes(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_ECB, ede, sizeof ede);
    ok = tdes.Encrypt(mac, last, kBlock);
  }
  Wipe(chain, sizeof chain);
  Wipe(last, sizeof last);
  Wipe(ede, sizeof ede);
  return ok;
}

bool RandomBytes(uint8_t *out, size_t length) {
  // Straight from the system: libgcrypt's own generator would gather entropy
  // first, and on Windows it tells the application's standard error about
  // missing disk statistics while it does.
  return platform::SystemRandom(out, length);
}

bool SameBytes(const uint8_t *a, const uint8_t *b, size_t length) {
  uint8_t diff = 0;
  for (size_t i = 0; i < length; ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

}  // namespace vt
