// Differential tests against OpenSSL's libcrypto, a reference written
// elsewhere: many random keys and messages through every operation. The
// generator is seeded, so a failure reproduces; the seed is in the trace.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/des.h>
#include <openssl/md5.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/des.h"
#include "crypto/des_hex.h"
#include "crypto/des_mac.h"
#include "crypto/md5.h"
#include "support/hex.h"

namespace {

using qk_test::Hex;

// Each test draws random keys and messages, computes the expected bytes with libcrypto through the
// small helpers below, then runs the qk function on the same input and compares both as hex text.
// The googletest framework builds a new fixture for each test, so every test starts its generator
// again from this seed, whatever the order or filter. Within a test, adding, removing or
// reordering a draw changes all later data. ASSERT ends a test at its first mismatch, with the key
// or length in the message.
constexpr uint32_t kSeed = 0x5EED0DE5;
constexpr int kRandomKeys = 2000;

class Differential : public ::testing::Test {
 protected:
  // One generator draw per byte, keeping its low 8 bits. The standard fixes the raw output of
  // mt19937, so the bytes are the same with every compiler. For n = 0 the vector is empty and its
  // data() may be null.
  std::vector<uint8_t> RandomBytes(std::size_t n) {
    std::vector<uint8_t> out(n);
    for (uint8_t &b : out) b = static_cast<uint8_t>(rng_());
    return out;
  }
  // Gives 1 to max, never 0; max must not be 0, as it is the divisor. RandomBlocks(12) times 8 is
  // a message of 8 to 96 bytes.
  std::size_t RandomBlocks(std::size_t max) { return 1 + rng_() % max; }

  std::mt19937 rng_{kSeed};
};

// OpenSSL's schedule of an 8-byte key, parity unchecked as here. Its
// const_DES_cblock is not const, hence the casts.
DES_key_schedule Schedule(const uint8_t *key) {
  DES_key_schedule ks;
  DES_set_key_unchecked(reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(key)), &ks);
  return ks;
}

void OpenSslEcb(const uint8_t *in, uint8_t *out, DES_key_schedule *ks, int enc) {
  DES_ecb_encrypt(reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(in)), reinterpret_cast<DES_cblock *>(out), ks, enc);
}

// Encrypts with k1, decrypts with k2, encrypts with k1 again: two-key triple DES is the three-key
// call with the first schedule passed twice.
void OpenSslEde2(const uint8_t *in, uint8_t *out, DES_key_schedule *k1, DES_key_schedule *k2) {
  DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(in)), reinterpret_cast<DES_cblock *>(out), k1, k2, k1,
                   DES_ENCRYPT);
}

// CBC-MAC with the first block as initial value, from OpenSSL's CBC mode.
std::vector<uint8_t> OpenSslCbcMac(const std::vector<uint8_t> &data, DES_key_schedule *ks) {
  // A copy, because DES_ncbc_encrypt overwrites the initial value with the last ciphertext block.
  DES_cblock iv;
  std::memcpy(iv, data.data(), 8);
  // The data must be whole blocks and at least 16 bytes: with 8, out would be empty and the end()
  // - 8 below would point before its start. For 24 bytes, bytes 0-7 are the initial value, out has
  // 16 bytes, and the MAC is its bytes 8-15.
  std::vector<uint8_t> out(data.size() - 8);
  DES_ncbc_encrypt(data.data() + 8, out.data(), static_cast<long>(out.size()), ks, &iv, DES_ENCRYPT);
  return std::vector<uint8_t>(out.end() - 8, out.end());
}

TEST_F(Differential, DesBlocksEncryptAndDecrypt) {
  // The trace prints the seed in decimal, 1592593893.
  SCOPED_TRACE(kSeed);
  for (int i = 0; i < kRandomKeys; ++i) {
    const std::vector<uint8_t> key = RandomBytes(8);
    DES_key_schedule ks = Schedule(key.data());
    for (int b = 0; b < 4; ++b) {
      const std::vector<uint8_t> plain = RandomBytes(8);
      uint8_t expected[8];
      OpenSslEcb(plain.data(), expected, &ks, DES_ENCRYPT);
      uint8_t block[8];
      std::memcpy(block, plain.data(), 8);
      qk::DesEncryptBlock(block, key.data());
      ASSERT_EQ(Hex(block, 8), Hex(expected, 8)) << "key " << Hex(key);
      // The block still holds the ciphertext just checked, so this is the round trip back to
      // plain, in place.
      qk::DesDecryptBlock(block, key.data());
      ASSERT_EQ(Hex(block, 8), Hex(plain)) << "key " << Hex(key);
      // The random block is now taken as ciphertext. A round trip alone would also pass if both
      // directions shared the same error; this compares decryption with the reference by itself.
      OpenSslEcb(plain.data(), expected, &ks, DES_DECRYPT);
      std::memcpy(block, plain.data(), 8);
      qk::DesDecryptBlock(block, key.data());
      ASSERT_EQ(Hex(block, 8), Hex(expected, 8)) << "key " << Hex(key);
    }
  }
}

TEST_F(Differential, TwoKeyTripleDesBlocks) {
  SCOPED_TRACE(kSeed);
  for (int i = 0; i < kRandomKeys; ++i) {
    const std::vector<uint8_t> key = RandomBytes(16);
    DES_key_schedule k1 = Schedule(key.data());
    // The 16-byte key is two DES keys end to end, K1 in bytes 0-7 and K2 in bytes 8-15.
    DES_key_schedule k2 = Schedule(key.data() + 8);
    const std::vector<uint8_t> plain = RandomBytes(8);
    uint8_t expected[8];
    OpenSslEde2(plain.data(), expected, &k1, &k2);
    uint8_t block[8];
    std::memcpy(block, plain.data(), 8);
    qk::TripleDesEncryptBlock(block, key.data());
    ASSERT_EQ(Hex(block, 8), Hex(expected, 8)) << "key " << Hex(key);
  }
}

TEST_F(Differential, EcbAndCbcHexOperations) {
  SCOPED_TRACE(kSeed);
  for (int i = 0; i < kRandomKeys / 4; ++i) {
    const std::vector<uint8_t> key = RandomBytes(16);
    DES_key_schedule k1 = Schedule(key.data());
    DES_key_schedule k2 = Schedule(key.data() + 8);
    const std::vector<uint8_t> data = RandomBytes(8 * RandomBlocks(12));
    const std::size_t n = data.size();
    std::vector<uint8_t> single(n);
    std::vector<uint8_t> triple(n);
    for (std::size_t b = 0; b < n; b += 8) {
      OpenSslEcb(data.data() + b, single.data() + b, &k1, DES_ENCRYPT);
      OpenSslEde2(data.data() + b, triple.data() + b, &k1, &k2);
    }
    // Two digits a byte and the terminator: 193 chars for 96 bytes. The CBC results below are 16
    // digits shorter and reuse the buffer; the comparison stops at their terminator, so older
    // digits behind it do not count.
    std::vector<char> out(2 * n + 1);
    const std::string dataText = Hex(data);
    ASSERT_EQ(qk::DesEncryptHex(dataText.c_str(), Hex(key.data(), 8).c_str(), qk::kModeEcb, out.data()), 0);
    ASSERT_EQ(std::string(out.data()), Hex(single)) << "key " << Hex(key);
    ASSERT_EQ(qk::TripleDesEncryptHex(dataText.c_str(), Hex(key).c_str(), qk::kModeEcb, out.data()), 0);
    ASSERT_EQ(std::string(out.data()), Hex(triple)) << "key " << Hex(key);

    // In CBC mode the first block is the initial value, so a single block leaves nothing to
    // encrypt.
    if (n < 16) continue;
    DES_cblock iv;
    std::vector<uint8_t> cbc(n - 8);
    std::memcpy(iv, data.data(), 8);
    DES_ncbc_encrypt(data.data() + 8, cbc.data(), static_cast<long>(cbc.size()), &k1, &iv, DES_ENCRYPT);
    // The whole text goes in, initial value first, but the output covers only the n - 8 bytes
    // after it.
    ASSERT_EQ(qk::DesEncryptHex(dataText.c_str(), Hex(key.data(), 8).c_str(), qk::kModeCbc, out.data()), 0);
    ASSERT_EQ(std::string(out.data()), Hex(cbc)) << "key " << Hex(key);
    // Loaded again, since the single DES run left its last ciphertext block in iv.
    std::memcpy(iv, data.data(), 8);
    DES_ede2_cbc_encrypt(data.data() + 8, cbc.data(), static_cast<long>(cbc.size()), &k1, &k2, &iv, DES_ENCRYPT);
    ASSERT_EQ(qk::TripleDesEncryptHex(dataText.c_str(), Hex(key).c_str(), qk::kModeCbc, out.data()), 0);
    ASSERT_EQ(std::string(out.data()), Hex(cbc)) << "key " << Hex(key);
  }
}

TEST_F(Differential, CbcMacWithInitialValue) {
  SCOPED_TRACE(kSeed);
  for (int i = 0; i < kRandomKeys / 2; ++i) {
    const std::vector<uint8_t> key = RandomBytes(8);
    DES_key_schedule ks = Schedule(key.data());
    // One block for the initial value and 1 to 12 of message, 16 to 104 bytes, which keeps
    // OpenSslCbcMac's minimum.
    const std::vector<uint8_t> data = RandomBytes(8 + 8 * RandomBlocks(12));
    char out[17];
    ASSERT_EQ(qk::DesMacHex(Hex(data).c_str(), Hex(key).c_str(), out), 0);
    ASSERT_EQ(std::string(out), Hex(OpenSslCbcMac(data, &ks))) << "key " << Hex(key) << " data " << Hex(data);
  }
}

TEST_F(Differential, RetailMac) {
  SCOPED_TRACE(kSeed);
  for (int i = 0; i < kRandomKeys / 2; ++i) {
    const std::vector<uint8_t> key = RandomBytes(16);
    DES_key_schedule k1 = Schedule(key.data());
    DES_key_schedule k2 = Schedule(key.data() + 8);
    const std::vector<uint8_t> data = RandomBytes(8 + 8 * RandomBlocks(12));
    // The retail MAC is the CBC-MAC under K1, decrypted with K2 and encrypted with K1 again. With
    // K1 equal to K2 the last two steps would cancel out and leave the plain CBC-MAC.
    std::vector<uint8_t> v = OpenSslCbcMac(data, &k1);
    uint8_t t[8];
    OpenSslEcb(v.data(), t, &k2, DES_DECRYPT);
    OpenSslEcb(t, v.data(), &k1, DES_ENCRYPT);
    char out[17];
    ASSERT_EQ(qk::RetailMacHex(Hex(data).c_str(), Hex(key).c_str(), out), 0);
    ASSERT_EQ(std::string(out), Hex(v)) << "key " << Hex(key) << " data " << Hex(data);
  }
}

// The byte entry points with the PIN commands' shapes: 8 bytes under
// kSelectorSingleDes, MACs of 16 and 40 bytes under both selectors, and
// other whole-block lengths up to the 56-byte limit.
TEST_F(Differential, ByteEntryPoints) {
  SCOPED_TRACE(kSeed);
  for (int i = 0; i < kRandomKeys / 2; ++i) {
    const std::vector<uint8_t> key = RandomBytes(16);
    DES_key_schedule k1 = Schedule(key.data());
    DES_key_schedule k2 = Schedule(key.data() + 8);
    const std::vector<uint8_t> data = RandomBytes(8 * RandomBlocks(7));
    const int32_t n = static_cast<int32_t>(data.size());
    // Even rounds take single DES, which uses only K1 of the 16-byte key, and odd rounds triple
    // DES: 500 each.
    const qk::CipherSelector selector = (i % 2 == 0) ? qk::kSelectorSingleDes : qk::kSelectorTripleDes;

    // One byte more than the ciphertext, zero: CipherEncrypt must end its output with a zero byte,
    // so a caller's buffer needs n + 1. The 0xA5 fill of out shows up if that byte is not written.
    std::vector<uint8_t> expected(n + 1, 0);
    for (int32_t b = 0; b < n; b += 8) {
      if (selector == qk::kSelectorSingleDes) {
        OpenSslEcb(data.data() + b, expected.data() + b, &k1, DES_ENCRYPT);
      } else {
        OpenSslEde2(data.data() + b, expected.data() + b, &k1, &k2);
      }
    }
    std::vector<uint8_t> out(n + 1, 0xA5);
    qk::CipherEncrypt(data.data(), n, out.data(), key.data(), selector);
    ASSERT_EQ(Hex(out), Hex(expected)) << "key " << Hex(key) << " selector " << selector;

    if (n < 16) continue;
    std::vector<uint8_t> mac = OpenSslCbcMac(data, &k1);
    // The selector also chooses the MAC: the plain CBC-MAC for single DES, the retail MAC for
    // triple DES.
    if (selector == qk::kSelectorTripleDes) {
      uint8_t t[8];
      OpenSslEcb(mac.data(), t, &k2, DES_DECRYPT);
      OpenSslEcb(t, mac.data(), &k1, DES_ENCRYPT);
    }
    // CipherMac too puts a zero after its 8 bytes, hence the 9-byte macOut.
    mac.push_back(0);
    uint8_t macOut[9];
    qk::CipherMac(data.data(), n, macOut, key.data(), selector);
    ASSERT_EQ(Hex(macOut, 9), Hex(mac)) << "key " << Hex(key) << " selector " << selector;
  }
}

// The byte level directly: both MACs, and CBC under both schedules, on
// random keys and lengths beyond the entry points' 56 bytes.
TEST_F(Differential, ByteLevelMacsAndCbc) {
  SCOPED_TRACE(kSeed);
  for (int i = 0; i < kRandomKeys / 2; ++i) {
    const std::vector<uint8_t> key = RandomBytes(16);
    DES_key_schedule k1 = Schedule(key.data());
    DES_key_schedule k2 = Schedule(key.data() + 8);
    const std::vector<uint8_t> data = RandomBytes(8 + 8 * RandomBlocks(40));

    std::vector<uint8_t> cbcMac = OpenSslCbcMac(data, &k1);
    uint8_t mac[8];
    ASSERT_EQ(qk::DesMac(data.data(), data.size(), key.data(), mac), qk::kDesOk);
    ASSERT_EQ(Hex(mac, 8), Hex(cbcMac)) << "key " << Hex(key) << " data " << Hex(data);
    uint8_t t[8];
    // Turns cbcMac into the retail MAC in place, so the DesMac comparison has to come first.
    OpenSslEcb(cbcMac.data(), t, &k2, DES_DECRYPT);
    OpenSslEcb(t, cbcMac.data(), &k1, DES_ENCRYPT);
    ASSERT_EQ(qk::RetailMac(data.data(), data.size(), key.data(), mac), qk::kDesOk);
    ASSERT_EQ(Hex(mac, 8), Hex(cbcMac)) << "key " << Hex(key) << " data " << Hex(data);

    qk::DesKeySchedule single;
    qk::DesKeySchedule triple;
    qk::DesScheduleKeys(&single, key.data(), qk::DesDirection::kEncrypt);
    qk::TripleDesScheduleKeys(&triple, key.data());
    const std::size_t n = data.size() - 8;
    std::vector<uint8_t> expected(n);
    std::vector<uint8_t> out(n);
    DES_cblock iv;
    uint8_t chain[8];
    std::memcpy(iv, data.data(), 8);
    std::memcpy(chain, data.data(), 8);
    DES_ncbc_encrypt(data.data() + 8, expected.data(), static_cast<long>(n), &k1, &iv, DES_ENCRYPT);
    // The same function runs both ciphers; the schedule passed decides which. It counts blocks
    // where OpenSSL counts bytes: for n = 320 it gets 40.
    qk::DesRunCbc(single, chain, data.data() + 8, out.data(), n / 8);
    ASSERT_EQ(Hex(out), Hex(expected)) << "key " << Hex(key);
    std::memcpy(iv, data.data(), 8);
    std::memcpy(chain, data.data(), 8);
    DES_ede2_cbc_encrypt(data.data() + 8, expected.data(), static_cast<long>(n), &k1, &k2, &iv, DES_ENCRYPT);
    qk::DesRunCbc(triple, chain, data.data() + 8, out.data(), n / 8);
    ASSERT_EQ(Hex(out), Hex(expected)) << "key " << Hex(key);
    qk::DesWipeSchedule(&single);
    qk::DesWipeSchedule(&triple);
  }
}

TEST_F(Differential, Md5EveryLengthUpTo200AndLargeOnes) {
  SCOPED_TRACE(kSeed);
  std::vector<std::size_t> lengths;
  // Covers the lengths around each padding and block boundary up to 200, such as 55, 56 and 64, or
  // 119, 120 and 128.
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  // The u suffixes matter: the list needs one element type. The largest, 16777229 bytes, still
  // fits the uint32_t length of Md5Digest.
  for (std::size_t n : {1000u, 4095u, 4096u, 65537u, 1u << 20, (1u << 24) + 13}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    // Eight different messages for each short length, one for each long one, where every byte
    // costs a draw.
    for (int repeat = 0; repeat < (n <= 200 ? 8 : 1); ++repeat) {
      const std::vector<uint8_t> data = RandomBytes(n);
      uint8_t expected[16];
      MD5(data.data(), data.size(), expected);
      uint8_t out[16];
      qk::Md5Digest(data.data(), static_cast<uint32_t>(data.size()), out);
      ASSERT_EQ(Hex(out, 16), Hex(expected, 16)) << "length " << n;
    }
  }
}

}  // namespace
