// The crypto primitives side by side with OpenSSL (native build only) and
// libgcrypt, in one run. Names: BM_<Qk|OpenSSL|Gcrypt>_<Primitive>/<size>,
// the size in bytes of the data (of the key, for key setup). Run it with
// scripts/bench.sh, which writes the run's JSON and turns it into ratio
// tables with bench/ratios.awk.
//
// The members of a pair do the same work per iteration, stated beside
// each primitive. The references are used the fastest ways their public
// APIs offer: OpenSSL through EVP, with each cipher and digest fetched once
// (DES needs the legacy provider) and its context made once and re-keyed,
// and through its low-level calls (BM_OpenSSLLegacy: DES_set_key_unchecked,
// DES_ecb_encrypt, DES_ecb3_encrypt, DES_cbc_cksum, MD5()), which skip
// EVP's cost per call that dominates small inputs; libgcrypt with a handle
// opened once. Before timing, each reference's result is compared with ours
// (TimeReference), so a pair that does different work is skipped instead
// of timed.
//
// Both builds compile this file against the project's harness with Google
// Benchmark's interface (harness/benchmark.h), which times in rounds; the
// Win32 build has no OpenSSL.
#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if QK_BENCH_OPENSSL
// The low-level DES and MD5 calls are deprecated in OpenSSL 3 but still
// its fastest for single blocks and small inputs.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#endif

#include "crypto/des.h"
#include "crypto/des_mac.h"
#include "crypto/md5.h"
#include "harness/benchmark.h"

namespace {

// K1 and K2; neither is weak, which libgcrypt would refuse.
const uint8_t kKey[16] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1,
                          0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73};
// K1 K2 K1: libgcrypt's triple DES takes three keys.
const uint8_t kKeyK1K2K1[24] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1, 0x0E, 0x32, 0x92, 0x32,
                                0xEA, 0x6D, 0x0D, 0x73, 0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
const uint8_t kPlain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const uint8_t kZero[8] = {};

std::vector<uint8_t> Message(std::size_t n) {
  std::vector<uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
  return m;
}

std::size_t Size(const benchmark::State &state) { return static_cast<std::size_t>(state.range(0)); }

void Fail(const char *what) {
  std::fprintf(stderr, "crypto_bench: %s\n", what);
  std::exit(1);
}

// Times one step of a reference (one iteration's work, leaving its result
// at result), after checking once that the step's result is ours: a
// reference that computes something else would be doing other work than
// the pair states, so it is skipped instead of timed.
template <class Step>
void TimeReference(benchmark::State &state, Step step, const uint8_t *result, const uint8_t *ours, std::size_t n) {
  step();
  if (std::memcmp(result, ours, n) != 0) {
    state.SkipWithError("the reference's result differs from ours");
    return;
  }
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(*result);
  }
}

// --- Weak keys, for the key setup that libgcrypt does ----------------------

// The 4 weak and 12 semi-weak DES keys with their parity bits cleared, in
// ascending order for a binary search, as libgcrypt searches its table (of
// 64 keys: these and the 48 possibly weak ones, so it takes 6 probes where
// this takes 4 or 5).
const uint64_t kWeakKeys[16] = {
    0x0000000000000000ull, 0x001E001E000E000Eull, 0x00E000E000F000F0ull, 0x00FE00FE00FE00FEull,
    0x1E001E000E000E00ull, 0x1E1E1E1E0E0E0E0Eull, 0x1EE01EE00EF00EF0ull, 0x1EFE1EFE0EFE0EFEull,
    0xE000E000F000F000ull, 0xE01EE01EF00EF00Eull, 0xE0E0E0E0F0F0F0F0ull, 0xE0FEE0FEF0FEF0FEull,
    0xFE00FE00FE00FE00ull, 0xFE1EFE1EFE0EFE0Eull, 0xFEE0FEE0FEF0FEF0ull, 0xFEFEFEFEFEFEFEFEull,
};

bool IsWeakKey(const uint8_t key[8]) {
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k = k << 8 | (key[i] & 0xFEu);
  int low = 0;
  int high = 15;
  while (low <= high) {
    const int middle = (low + high) / 2;
    if (kWeakKeys[middle] == k) return true;
    if (kWeakKeys[middle] < k) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return false;
}

// The decryption schedule of an encryption schedule, as libgcrypt makes
// its own: the rounds' subkey pairs in reverse order, not a second
// expansion. Reversing every round of a multi-pass schedule inverts it too.
void ReverseSchedule(const qk::DesKeySchedule &in, qk::DesKeySchedule *out) {
  const int rounds = in.passes * 16;
  for (int i = 0; i < rounds; ++i) {
    out->subkeys[2 * i] = in.subkeys[2 * (rounds - 1 - i)];
    out->subkeys[2 * i + 1] = in.subkeys[2 * (rounds - 1 - i) + 1];
  }
  out->passes = in.passes;
}

// --- libgcrypt and OpenSSL set-up -------------------------------------------

gcry_cipher_hd_t GcryptHandle(int algo, int mode, unsigned flags, const uint8_t *key, std::size_t keyLength) {
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, algo, mode, flags) != 0 || gcry_cipher_setkey(h, key, keyLength) != 0) {
    Fail("libgcrypt cipher set-up failed");
  }
  return h;
}

#if QK_BENCH_OPENSSL
struct OpenSsl {
  EVP_CIPHER *desEcb = nullptr;
  EVP_CIPHER *desCbc = nullptr;
  EVP_CIPHER *edeEcb = nullptr;
  EVP_MD *md5 = nullptr;
};
OpenSsl g_openssl;

void InitOpenSsl() {
  if (OSSL_PROVIDER_load(nullptr, "legacy") == nullptr || OSSL_PROVIDER_load(nullptr, "default") == nullptr) {
    Fail("OpenSSL's legacy or default provider does not load");
  }
  g_openssl.desEcb = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  g_openssl.desCbc = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  g_openssl.edeEcb = EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr);
  g_openssl.md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (!g_openssl.desEcb || !g_openssl.desCbc || !g_openssl.edeEcb || !g_openssl.md5) Fail("OpenSSL fetch failed");
}

// A context keyed with key for encryption (or decryption), padding off.
EVP_CIPHER_CTX *OpenSslContext(const EVP_CIPHER *cipher, const uint8_t *key, const uint8_t *iv, bool encrypt) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr || EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    Fail("OpenSSL cipher set-up failed");
  }
  return ctx;
}
#endif

void InitGcrypt() {
  if (!gcry_check_version(GCRYPT_VERSION)) Fail("libgcrypt version mismatch");
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
}

// --- DesBlock/8 ---------------------------------------------------------------
// One 8-byte block encrypted in place under a key scheduled beforehand.
// Each iteration takes the previous one's output: every library runs the
// same dependent chain of single blocks.

void BM_Qk_DesBlock(benchmark::State &state) {
  qk::DesKeySchedule ks;
  qk::DesScheduleKeys(&ks, kKey, qk::DesDirection::kEncrypt);
  uint8_t block[8];
  std::memcpy(block, kPlain, 8);
  for (auto _ : state) {
    qk::DesRunBlock(ks, block);
    benchmark::DoNotOptimize(block);
  }
  qk::DesWipeSchedule(&ks);
}

void OursDesBlock(const uint8_t *key, bool triple, uint8_t block[8]) {
  std::memcpy(block, kPlain, 8);
  if (triple) {
    qk::TripleDesEncryptBlock(block, key);
  } else {
    qk::DesEncryptBlock(block, key);
  }
}

#if QK_BENCH_OPENSSL
void OpenSslBlock(benchmark::State &state, const EVP_CIPHER *cipher, bool triple) {
  EVP_CIPHER_CTX *ctx = OpenSslContext(cipher, kKey, nullptr, true);
  uint8_t block[8];
  uint8_t ours[8];
  int n = 0;
  OursDesBlock(kKey, triple, ours);
  std::memcpy(block, kPlain, 8);
  TimeReference(state, [&] { EVP_EncryptUpdate(ctx, block, &n, block, 8); }, block, ours, 8);
  EVP_CIPHER_CTX_free(ctx);
}

void BM_OpenSSL_DesBlock(benchmark::State &state) { OpenSslBlock(state, g_openssl.desEcb, false); }

// A DES key schedule of OpenSSL's low-level calls, the parity bits not
// checked (ours does not check them either).
DES_key_schedule LegacySchedule(const uint8_t *key) {
  DES_cblock block;
  std::memcpy(block, key, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&block, &ks);
  return ks;
}

void BM_OpenSSLLegacy_DesBlock(benchmark::State &state) {
  DES_key_schedule ks = LegacySchedule(kKey);
  DES_cblock block;
  uint8_t ours[8];
  OursDesBlock(kKey, false, ours);
  std::memcpy(block, kPlain, 8);
  TimeReference(state, [&] { DES_ecb_encrypt(&block, &block, &ks, DES_ENCRYPT); }, block, ours, 8);
}
#endif

void GcryptBlock(benchmark::State &state, int algo, const uint8_t *key, std::size_t keyLength, bool triple) {
  gcry_cipher_hd_t h = GcryptHandle(algo, GCRY_CIPHER_MODE_ECB, 0, key, keyLength);
  uint8_t block[8];
  uint8_t ours[8];
  OursDesBlock(kKey, triple, ours);
  std::memcpy(block, kPlain, 8);
  TimeReference(state, [&] { gcry_cipher_encrypt(h, block, 8, nullptr, 0); }, block, ours, 8);
  gcry_cipher_close(h);
}

void BM_Gcrypt_DesBlock(benchmark::State &state) { GcryptBlock(state, GCRY_CIPHER_DES, kKey, 8, false); }

// --- TripleDesBlock/8 ---------------------------------------------------------
// The same with two-key triple DES (E K1, D K2, E K1).

void BM_Qk_TripleDesBlock(benchmark::State &state) {
  qk::DesKeySchedule ks;
  qk::TripleDesScheduleKeys(&ks, kKey);
  uint8_t block[8];
  std::memcpy(block, kPlain, 8);
  for (auto _ : state) {
    qk::DesRunBlock(ks, block);
    benchmark::DoNotOptimize(block);
  }
  qk::DesWipeSchedule(&ks);
}

#if QK_BENCH_OPENSSL
void BM_OpenSSL_TripleDesBlock(benchmark::State &state) { OpenSslBlock(state, g_openssl.edeEcb, true); }

void BM_OpenSSLLegacy_TripleDesBlock(benchmark::State &state) {
  DES_key_schedule k1 = LegacySchedule(kKey);
  DES_key_schedule k2 = LegacySchedule(kKey + 8);
  DES_cblock block;
  uint8_t ours[8];
  OursDesBlock(kKey, true, ours);
  std::memcpy(block, kPlain, 8);
  TimeReference(state, [&] { DES_ecb3_encrypt(&block, &block, &k1, &k2, &k1, DES_ENCRYPT); }, block, ours, 8);
}
#endif

void BM_Gcrypt_TripleDesBlock(benchmark::State &state) {
  GcryptBlock(state, GCRY_CIPHER_3DES, kKeyK1K2K1, 24, true);
}

// --- DesKeySetup/8 and TripleDesKeySetup/16 -----------------------------------
// A key made ready to encrypt: our schedule; OpenSSL's EVP context given a
// new key (its one schedule serves both directions; for two-key triple DES
// it expands K1 and K2 and copies K1's schedule). libgcrypt's setkey always
// does more, so it is paired with the Checked variants below instead.

void BM_Qk_DesKeySetup(benchmark::State &state) {
  qk::DesKeySchedule ks;
  for (auto _ : state) {
    qk::DesScheduleKeys(&ks, kKey, qk::DesDirection::kEncrypt);
    benchmark::DoNotOptimize(ks);
  }
  qk::DesWipeSchedule(&ks);
}

void BM_Qk_TripleDesKeySetup(benchmark::State &state) {
  qk::DesKeySchedule ks;
  for (auto _ : state) {
    qk::TripleDesScheduleKeys(&ks, kKey);
    benchmark::DoNotOptimize(ks);
  }
  qk::DesWipeSchedule(&ks);
}

#if QK_BENCH_OPENSSL
void OpenSslKeySetup(benchmark::State &state, const EVP_CIPHER *cipher) {
  EVP_CIPHER_CTX *ctx = OpenSslContext(cipher, kKey, nullptr, true);
  for (auto _ : state) {
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, kKey, nullptr);
    benchmark::DoNotOptimize(ctx);
  }
  EVP_CIPHER_CTX_free(ctx);
}

void BM_OpenSSL_DesKeySetup(benchmark::State &state) { OpenSslKeySetup(state, g_openssl.desEcb); }
void BM_OpenSSL_TripleDesKeySetup(benchmark::State &state) { OpenSslKeySetup(state, g_openssl.edeEcb); }

// The low-level schedule serves both directions too: one for DES, K1's and
// K2's for two-key triple DES.
void BM_OpenSSLLegacy_DesKeySetup(benchmark::State &state) {
  for (auto _ : state) {
    DES_key_schedule ks = LegacySchedule(kKey);
    benchmark::DoNotOptimize(ks);
  }
}

void BM_OpenSSLLegacy_TripleDesKeySetup(benchmark::State &state) {
  for (auto _ : state) {
    DES_key_schedule k1 = LegacySchedule(kKey);
    DES_key_schedule k2 = LegacySchedule(kKey + 8);
    benchmark::DoNotOptimize(k1);
    benchmark::DoNotOptimize(k2);
  }
}
#endif

// --- DesKeySetupChecked/8 and TripleDesKeySetupChecked/16 ---------------------
// What gcry_cipher_setkey does: refuse a weak key, then build encryption
// and decryption subkeys. Our side does the same work: IsWeakKey, the
// encryption schedule, and the decryption schedule made by ReverseSchedule.
// For triple DES libgcrypt takes K1 K2 K1 and so tests and expands K1
// twice; our two-key schedule tests and expands K1 and K2 once each.

void BM_Qk_DesKeySetupChecked(benchmark::State &state) {
  qk::DesKeySchedule enc;
  qk::DesKeySchedule dec;
  for (auto _ : state) {
    if (IsWeakKey(kKey)) Fail("weak key");
    qk::DesScheduleKeys(&enc, kKey, qk::DesDirection::kEncrypt);
    ReverseSchedule(enc, &dec);
    benchmark::DoNotOptimize(enc);
    benchmark::DoNotOptimize(dec);
  }
  qk::DesWipeSchedule(&enc);
  qk::DesWipeSchedule(&dec);
}

void BM_Qk_TripleDesKeySetupChecked(benchmark::State &state) {
  qk::DesKeySchedule enc;
  qk::DesKeySchedule dec;
  for (auto _ : state) {
    if (IsWeakKey(kKey) || IsWeakKey(kKey + 8)) Fail("weak key");
    qk::TripleDesScheduleKeys(&enc, kKey);
    ReverseSchedule(enc, &dec);
    benchmark::DoNotOptimize(enc);
    benchmark::DoNotOptimize(dec);
  }
  qk::DesWipeSchedule(&enc);
  qk::DesWipeSchedule(&dec);
}

void GcryptKeySetup(benchmark::State &state, int algo, const uint8_t *key, std::size_t keyLength) {
  gcry_cipher_hd_t h = GcryptHandle(algo, GCRY_CIPHER_MODE_ECB, 0, key, keyLength);
  for (auto _ : state) {
    if (gcry_cipher_setkey(h, key, keyLength) != 0) Fail("libgcrypt setkey failed");
    benchmark::DoNotOptimize(h);
  }
  gcry_cipher_close(h);
}

void BM_Gcrypt_DesKeySetupChecked(benchmark::State &state) { GcryptKeySetup(state, GCRY_CIPHER_DES, kKey, 8); }
void BM_Gcrypt_TripleDesKeySetupChecked(benchmark::State &state) {
  GcryptKeySetup(state, GCRY_CIPHER_3DES, kKeyK1K2K1, 24);
}

// --- DesMac/n -----------------------------------------------------------------
// From the 8-byte key and n bytes (the initial value, then n/8 - 1 blocks)
// to the 8-byte CBC-MAC: one key setup and n/8 - 1 chained blocks. OpenSSL:
// an EVP DES-CBC context given the key and the initial value, the blocks
// encrypted into a scratch buffer (EVP has no CBC-MAC), the MAC being the
// last of them. libgcrypt: a CBC handle in its CBC-MAC mode, given the key
// and the initial value, then the blocks.

void BM_Qk_DesMac(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  uint8_t mac[8];
  for (auto _ : state) {
    qk::DesMac(m.data(), m.size(), kKey, mac);
    benchmark::DoNotOptimize(mac);
  }
}

#if QK_BENCH_OPENSSL
void OpenSslCbcMac(EVP_CIPHER_CTX *ctx, const uint8_t *key, const std::vector<uint8_t> &m,
                   std::vector<uint8_t> &scratch, uint8_t mac[8]) {
  int n = 0;
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, m.data());
  EVP_EncryptUpdate(ctx, scratch.data(), &n, m.data() + 8, static_cast<int>(m.size() - 8));
  std::memcpy(mac, scratch.data() + m.size() - 16, 8);
}

void BM_OpenSSL_DesMac(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  std::vector<uint8_t> scratch(m.size());
  EVP_CIPHER_CTX *ctx = OpenSslContext(g_openssl.desCbc, kKey, kZero, true);
  uint8_t mac[8];
  uint8_t ours[8];
  qk::DesMac(m.data(), m.size(), kKey, ours);
  TimeReference(state, [&] { OpenSslCbcMac(ctx, kKey, m, scratch, mac); }, mac, ours, 8);
  EVP_CIPHER_CTX_free(ctx);
}

// The CBC-MAC of OpenSSL's low-level calls: the key scheduled, then
// DES_cbc_cksum over the blocks after the initial value, which leaves the
// last cipher block (the MAC) in its output.
void LegacyCbcMac(const uint8_t *key, const std::vector<uint8_t> &m, uint8_t mac[8]) {
  DES_key_schedule ks = LegacySchedule(key);
  DES_cblock iv;
  std::memcpy(iv, m.data(), 8);
  DES_cbc_cksum(m.data() + 8, reinterpret_cast<DES_cblock *>(mac), static_cast<long>(m.size() - 8), &ks, &iv);
}

void BM_OpenSSLLegacy_DesMac(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  uint8_t mac[8];
  uint8_t ours[8];
  qk::DesMac(m.data(), m.size(), kKey, ours);
  TimeReference(state, [&] { LegacyCbcMac(kKey, m, mac); }, mac, ours, 8);
}
#endif

void GcryptCbcMac(gcry_cipher_hd_t h, const uint8_t *key, const std::vector<uint8_t> &m, uint8_t mac[8]) {
  gcry_cipher_setkey(h, key, 8);
  gcry_cipher_setiv(h, m.data(), 8);
  gcry_cipher_encrypt(h, mac, 8, m.data() + 8, m.size() - 8);
}

void BM_Gcrypt_DesMac(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  gcry_cipher_hd_t h = GcryptHandle(GCRY_CIPHER_DES, GCRY_CIPHER_MODE_CBC, GCRY_CIPHER_CBC_MAC, kKey, 8);
  uint8_t mac[8];
  uint8_t ours[8];
  qk::DesMac(m.data(), m.size(), kKey, ours);
  TimeReference(state, [&] { GcryptCbcMac(h, kKey, m, mac); }, mac, ours, 8);
  gcry_cipher_close(h);
}

// --- RetailMac/n --------------------------------------------------------------
// From the 16-byte key K1 K2 and n bytes to the 8-byte retail MAC: the
// CBC-MAC under K1, then D K2 and E K1 of it. Each side sets up K1 and K2
// once per MAC. OpenSSL: the DES-CBC context keyed with K1 for the blocks,
// a DES-ECB decryption context keyed with K2, then the CBC context again
// with a zero initial value and no new key for E K1. libgcrypt: the same
// with a CBC-MAC handle and an ECB handle.

void BM_Qk_RetailMac(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  uint8_t mac[8];
  for (auto _ : state) {
    qk::RetailMac(m.data(), m.size(), kKey, mac);
    benchmark::DoNotOptimize(mac);
  }
}

#if QK_BENCH_OPENSSL
void OpenSslRetailMac(EVP_CIPHER_CTX *cbc, EVP_CIPHER_CTX *ecb, const std::vector<uint8_t> &m,
                      std::vector<uint8_t> &scratch, uint8_t mac[8]) {
  int n = 0;
  uint8_t v[8];
  OpenSslCbcMac(cbc, kKey, m, scratch, v);
  EVP_DecryptInit_ex(ecb, nullptr, nullptr, kKey + 8, nullptr);
  EVP_DecryptUpdate(ecb, v, &n, v, 8);
  EVP_EncryptInit_ex(cbc, nullptr, nullptr, nullptr, kZero);
  EVP_EncryptUpdate(cbc, mac, &n, v, 8);
}

void BM_OpenSSL_RetailMac(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  std::vector<uint8_t> scratch(m.size());
  EVP_CIPHER_CTX *cbc = OpenSslContext(g_openssl.desCbc, kKey, kZero, true);
  EVP_CIPHER_CTX *ecb = OpenSslContext(g_openssl.desEcb, kKey + 8, nullptr, false);
  uint8_t mac[8];
  uint8_t ours[8];
  qk::RetailMac(m.data(), m.size(), kKey, ours);
  TimeReference(state, [&] { OpenSslRetailMac(cbc, ecb, m, scratch, mac); }, mac, ours, 8);
  EVP_CIPHER_CTX_free(cbc);
  EVP_CIPHER_CTX_free(ecb);
}

// K1's schedule made once for the CBC-MAC and the last encryption, K2's
// for the decryption.
void LegacyRetailMac(const std::vector<uint8_t> &m, uint8_t mac[8]) {
  DES_key_schedule k1 = LegacySchedule(kKey);
  DES_key_schedule k2 = LegacySchedule(kKey + 8);
  DES_cblock iv;
  DES_cblock v;
  std::memcpy(iv, m.data(), 8);
  DES_cbc_cksum(m.data() + 8, &v, static_cast<long>(m.size() - 8), &k1, &iv);
  DES_ecb_encrypt(&v, &v, &k2, DES_DECRYPT);
  DES_ecb_encrypt(&v, reinterpret_cast<DES_cblock *>(mac), &k1, DES_ENCRYPT);
}

void BM_OpenSSLLegacy_RetailMac(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  uint8_t mac[8];
  uint8_t ours[8];
  qk::RetailMac(m.data(), m.size(), kKey, ours);
  TimeReference(state, [&] { LegacyRetailMac(m, mac); }, mac, ours, 8);
}
#endif

void GcryptRetailMac(gcry_cipher_hd_t cbcMac, gcry_cipher_hd_t ecb, const std::vector<uint8_t> &m, uint8_t mac[8]) {
  uint8_t v[8];
  GcryptCbcMac(cbcMac, kKey, m, v);
  gcry_cipher_setkey(ecb, kKey + 8, 8);
  gcry_cipher_decrypt(ecb, v, 8, nullptr, 0);
  gcry_cipher_setiv(cbcMac, kZero, 8);
  gcry_cipher_encrypt(cbcMac, mac, 8, v, 8);
}

void BM_Gcrypt_RetailMac(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  gcry_cipher_hd_t cbcMac = GcryptHandle(GCRY_CIPHER_DES, GCRY_CIPHER_MODE_CBC, GCRY_CIPHER_CBC_MAC, kKey, 8);
  gcry_cipher_hd_t ecb = GcryptHandle(GCRY_CIPHER_DES, GCRY_CIPHER_MODE_ECB, 0, kKey + 8, 8);
  uint8_t mac[8];
  uint8_t ours[8];
  qk::RetailMac(m.data(), m.size(), kKey, ours);
  TimeReference(state, [&] { GcryptRetailMac(cbcMac, ecb, m, mac); }, mac, ours, 8);
  gcry_cipher_close(cbcMac);
  gcry_cipher_close(ecb);
}

// --- Md5/n --------------------------------------------------------------------
// The 16-byte MD5 digest of n bytes. OpenSSL: EVP with MD5 fetched once
// and one context reused (init, update, final; its assembly code does the
// blocks). libgcrypt: gcry_md_hash_buffer.

void BM_Qk_Md5(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  uint8_t out[16];
  for (auto _ : state) {
    qk::Md5Digest(m.data(), static_cast<uint32_t>(m.size()), out);
    benchmark::DoNotOptimize(out);
  }
}

#if QK_BENCH_OPENSSL
void OpenSslMd5(EVP_MD_CTX *ctx, const std::vector<uint8_t> &m, uint8_t out[16]) {
  unsigned n = 0;
  EVP_DigestInit_ex2(ctx, g_openssl.md5, nullptr);
  EVP_DigestUpdate(ctx, m.data(), m.size());
  EVP_DigestFinal_ex(ctx, out, &n);
}

void BM_OpenSSL_Md5(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  uint8_t out[16];
  uint8_t ours[16];
  qk::Md5Digest(m.data(), static_cast<uint32_t>(m.size()), ours);
  TimeReference(state, [&] { OpenSslMd5(ctx, m, out); }, out, ours, 16);
  EVP_MD_CTX_free(ctx);
}

void BM_OpenSSLLegacy_Md5(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  uint8_t out[16];
  uint8_t ours[16];
  qk::Md5Digest(m.data(), static_cast<uint32_t>(m.size()), ours);
  TimeReference(state, [&] { MD5(m.data(), m.size(), out); }, out, ours, 16);
}
#endif

void BM_Gcrypt_Md5(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(Size(state));
  uint8_t out[16];
  uint8_t ours[16];
  qk::Md5Digest(m.data(), static_cast<uint32_t>(m.size()), ours);
  TimeReference(state, [&] { gcry_md_hash_buffer(GCRY_MD_MD5, out, m.data(), m.size()); }, out, ours, 16);
}

// --- Registration -------------------------------------------------------------

#if QK_BENCH_OPENSSL
#define QK_BENCH_OPENSSL_PAIR(name, args) \
  BENCHMARK(BM_OpenSSL_##name) args;      \
  BENCHMARK(BM_OpenSSLLegacy_##name) args;
#else
#define QK_BENCH_OPENSSL_PAIR(name, args)
#endif

#define QK_BENCH_SET(name, args) \
  BENCHMARK(BM_Qk_##name) args;   \
  QK_BENCH_OPENSSL_PAIR(name, args) BENCHMARK(BM_Gcrypt_##name) args;

#define QK_BENCH_KEY8 ->Arg(8)
#define QK_BENCH_KEY16 ->Arg(16)
#define QK_BENCH_MAC_SIZES ->Arg(16)->Arg(56)->Arg(1024)
#define QK_BENCH_MD5_SIZES ->Arg(16)->Arg(64)->Arg(1024)->Arg(16384)

QK_BENCH_SET(DesBlock, QK_BENCH_KEY8)
QK_BENCH_SET(TripleDesBlock, QK_BENCH_KEY8)
BENCHMARK(BM_Qk_DesKeySetup) QK_BENCH_KEY8;
QK_BENCH_OPENSSL_PAIR(DesKeySetup, QK_BENCH_KEY8)
BENCHMARK(BM_Qk_TripleDesKeySetup) QK_BENCH_KEY16;
QK_BENCH_OPENSSL_PAIR(TripleDesKeySetup, QK_BENCH_KEY16)
BENCHMARK(BM_Qk_DesKeySetupChecked) QK_BENCH_KEY8;
BENCHMARK(BM_Gcrypt_DesKeySetupChecked) QK_BENCH_KEY8;
BENCHMARK(BM_Qk_TripleDesKeySetupChecked) QK_BENCH_KEY16;
BENCHMARK(BM_Gcrypt_TripleDesKeySetupChecked) QK_BENCH_KEY16;
QK_BENCH_SET(DesMac, QK_BENCH_MAC_SIZES)
QK_BENCH_SET(RetailMac, QK_BENCH_MAC_SIZES)
QK_BENCH_SET(Md5, QK_BENCH_MD5_SIZES)

}  // namespace

int main(int argc, char **argv) {
  InitGcrypt();
#if QK_BENCH_OPENSSL
  InitOpenSsl();
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
