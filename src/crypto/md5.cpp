// MD5 (RFC 1321): one initialise, one update over the whole input, one
// finalise. API documented in md5.h.
#include "crypto/md5.h"

#include <cstring>

#include "crypto/secure_wipe.h"

namespace qk {
namespace {

// Everything the digest computes with; wiped as one piece at the end. The
// final block (message tail, padding and bit count) is built directly in
// the decoded words, so there is no separate block buffer to clear.
struct Md5State {
  uint32_t state[4];
  uint32_t words[16];  // the current block, decoded
};

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t Load32Le(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void Store32Le(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The auxiliary functions F, H and I, in forms that need fewer operations.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

#define QK_MD5_STEP(f, a, b, c, d, x, s, t) \
  a += f(b, c, d) + (x) + (t);              \
  a = RotateLeft(a, s) + (b)

// G(b, c, d) = (b & d) | (c & ~d), whose two halves have no common bits:
// as a sum, the half without b joins a before b is known, which takes one
// operation off the chain of each step.
#define QK_MD5_STEP_G(a, b, c, d, x, s, t) \
  a += (c & ~d) + (x) + (t);               \
  a += (b) & (d);                          \
  a = RotateLeft(a, s) + (b)

// One 64-byte block, already decoded into st.words.
void Transform(Md5State &st) {
  const uint32_t *x = st.words;
  uint32_t a = st.state[0];
  uint32_t b = st.state[1];
  uint32_t c = st.state[2];
  uint32_t d = st.state[3];

  QK_MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
  QK_MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
  QK_MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
  QK_MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
  QK_MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
  QK_MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
  QK_MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
  QK_MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
  QK_MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
  QK_MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
  QK_MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
  QK_MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
  QK_MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
  QK_MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
  QK_MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
  QK_MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

  QK_MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562);
  QK_MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340);
  QK_MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51);
  QK_MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  QK_MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105d);
  QK_MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453);
  QK_MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681);
  QK_MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  QK_MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6);
  QK_MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6);
  QK_MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87);
  QK_MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14ed);
  QK_MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905);
  QK_MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
  QK_MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9);
  QK_MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  QK_MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
  QK_MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
  QK_MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
  QK_MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
  QK_MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
  QK_MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  QK_MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  QK_MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
  QK_MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
  QK_MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
  QK_MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
  QK_MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
  QK_MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
  QK_MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
  QK_MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  QK_MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

  QK_MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
  QK_MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
  QK_MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
  QK_MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
  QK_MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
  QK_MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  QK_MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
  QK_MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
  QK_MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  QK_MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  QK_MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
  QK_MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
  QK_MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
  QK_MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
  QK_MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  QK_MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

  st.state[0] += a;
  st.state[1] += b;
  st.state[2] += c;
  st.state[3] += d;
}

#undef QK_MD5_STEP
#undef QK_MD5_STEP_G

}  // namespace

void Md5Digest(const uint8_t *data, uint32_t length, uint8_t out[kMd5DigestSize]) {
  Md5State st;
  // Initialise.
  st.state[0] = 0x67452301u;
  st.state[1] = 0xefcdab89u;
  st.state[2] = 0x98badcfeu;
  st.state[3] = 0x10325476u;

  // Update: every whole block straight from the input.
  uint32_t done = 0;
  for (; length - done >= 64; done += 64) {
    for (int i = 0; i < 16; ++i) st.words[i] = Load32Le(data + done + 4 * i);
    Transform(st);
  }

  // Finalise: the tail, 0x80, zeros up to 56 bytes modulo 64, then the
  // length in bits as a 64-bit little-endian number.
  const uint32_t rest = length - done;
  const uint8_t *tail = data + done;
  std::memset(st.words, 0, sizeof st.words);
  uint32_t whole = 0;
  for (; whole + 4 <= rest; whole += 4) st.words[whole >> 2] = Load32Le(tail + whole);
  uint32_t last = 0x80u << (8 * (rest - whole));
  for (uint32_t j = 0; whole + j < rest; ++j) last |= static_cast<uint32_t>(tail[whole + j]) << (8 * j);
  st.words[whole >> 2] = last;
  if (rest >= 56) {
    Transform(st);
    std::memset(st.words, 0, sizeof st.words);
  }
  const uint64_t bits = static_cast<uint64_t>(length) * 8u;
  st.words[14] = static_cast<uint32_t>(bits);
  st.words[15] = static_cast<uint32_t>(bits >> 32);
  Transform(st);

  for (int i = 0; i < 4; ++i) Store32Le(out + 4 * i, st.state[i]);
  SecureWipe(&st, sizeof st);
}

}  // namespace qk
