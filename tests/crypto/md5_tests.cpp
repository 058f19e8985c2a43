// MD5: the test suite of RFC 1321 (Appendix A.5) and the output bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/md5.h"
#include "support/hex.h"

namespace {

// Columns: message, digest.
struct Md5Vector {
  const char *message;
  const char *digest;
};

const Md5Vector kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string Digest(const std::string &message) {
  uint8_t out[16];
  qk::Md5Digest(reinterpret_cast<const uint8_t *>(message.data()), static_cast<uint32_t>(message.size()), out);
  return qk_test::Hex(out, sizeof out);
}

TEST(Md5KnownAnswer, Rfc1321Suite) {
  for (const Md5Vector &v : kRfc1321Suite) {
    EXPECT_EQ(Digest(v.message), qk_test::Upper(v.digest)) << '"' << v.message << '"';
  }
}

TEST(Md5KnownAnswer, EmptyInputNeedsNoData) {
  uint8_t out[16];
  qk::Md5Digest(nullptr, 0, out);
  EXPECT_EQ(qk_test::Hex(out, 16), qk_test::Upper(kRfc1321Suite[0].digest));
}

// Prefixes of the 80-digit suite message on both sides of the padding
// boundary (56 bytes) and the block boundary (64). Columns: length,
// digest (as OpenSSL's md5 command gives them).
struct PrefixVector {
  std::size_t length;
  const char *digest;
};

const PrefixVector kBoundaryPrefixes[] = {
    {55, "c9ccf168914a1bcfc3229f1948e67da0"}, {56, "49f193adce178490e34d1b3a4ec0064c"},
    {57, "23339de0ceca03763ff42d807768964d"}, {63, "c3eb67ece68488bb394241d4f6a54244"},
    {64, "eb6c4179c0a7c82cc2828c1e6338e165"}, {65, "823cc889fc7318dd33dde0654a80b70a"},
};

TEST(Md5KnownAnswer, PaddingAndBlockBoundaries) {
  const std::string digits = kRfc1321Suite[6].message;
  for (const PrefixVector &v : kBoundaryPrefixes) {
    // Bytes beyond the length are there and must not count.
    const std::string message = digits.substr(0, v.length) + "tail";
    uint8_t out[16];
    qk::Md5Digest(reinterpret_cast<const uint8_t *>(message.data()), static_cast<uint32_t>(v.length), out);
    EXPECT_EQ(qk_test::Hex(out, 16), qk_test::Upper(v.digest)) << v.length;
  }
}

// The million-'a' message of the common MD5 test sets: many whole blocks.
TEST(Md5KnownAnswer, MillionA) {
  EXPECT_EQ(Digest(std::string(1000000, 'a')), "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(Md5KnownAnswer, WritesExactlySixteenBytes) {
  uint8_t out[20];
  std::memset(out, 0xA5, sizeof out);
  qk::Md5Digest(reinterpret_cast<const uint8_t *>("abc"), 3, out);
  EXPECT_EQ(qk_test::Hex(out, 16), qk_test::Upper(kRfc1321Suite[2].digest));
  for (int i = 16; i < 20; ++i) EXPECT_EQ(out[i], 0xA5) << i;
}

}  // namespace
