// The DES rounds, inline, for the files that run blocks: des.cpp (single
// blocks, ECB, CBC) and des_mac.cpp (the MACs). Internal to src/crypto.
//
// A block in flight is held as two words in "round form": the halves after
// the initial permutation, each rotated left by one bit. Entering and
// leaving round form are bit permutations, so they commute with XOR: a CBC
// chain can stay in round form from block to block, and only the data
// blocks need the permutations, off the chain's critical path.
#ifndef QK_CRYPTO_DES_ROUNDS_H
#define QK_CRYPTO_DES_ROUNDS_H

#include <cstdint>

#include "crypto/des.h"
#include "crypto/des_tables.h"

namespace qk {
namespace des_rounds {

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t Load32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline void Store32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Exchanges the bits of a selected by mask (after shifting right by n) with
// the bits of b under mask.
inline void SwapBits(uint32_t &a, uint32_t &b, int n, uint32_t mask) {
  const uint32_t t = ((a >> n) ^ b) & mask;
  b ^= t;
  a ^= t << n;
}

// A block's two words in round form: IP as five bit-block exchanges between
// the halves, then the rotation the rounds keep.
struct Halves {
  uint32_t l;
  uint32_t r;
};

inline Halves Enter(const uint8_t block[kDesBlockSize]) {
  uint32_t l = Load32(block);
  uint32_t r = Load32(block + 4);
  SwapBits(l, r, 4, 0x0F0F0F0Fu);
  SwapBits(l, r, 16, 0x0000FFFFu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(r, l, 8, 0x00FF00FFu);
  SwapBits(l, r, 1, 0x55555555u);
  return Halves{RotateLeft(l, 1), RotateLeft(r, 1)};
}

// Back from round form: IP^-1, the same five exchanges in reverse (each is
// its own inverse).
inline void Leave(Halves h, uint8_t block[kDesBlockSize]) {
  uint32_t l = RotateRight(h.l, 1);
  uint32_t r = RotateRight(h.r, 1);
  SwapBits(l, r, 1, 0x55555555u);
  SwapBits(r, l, 8, 0x00FF00FFu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(l, r, 16, 0x0000FFFFu);
  SwapBits(l, r, 4, 0x0F0F0F0Fu);
  Store32(block, l);
  Store32(block + 4, r);
}

// An empty barrier: the compiler must take the value as it is here, so it
// cannot reassociate the XORs around it.
inline void KeepOrder(uint32_t &v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#else
  (void)v;
#endif
}

// In round form the expansion E needs no table: with the subkey mixed in,
// groups 2, 4, 6, 8 are the low six bits of the bytes of even = R ^ k[1],
// and groups 1, 3, 5, 7 sit four bits higher in odd = R ^ k[0] (k[0] is
// stored rotated left by four). The tables take a whole byte, so no mask
// is needed.
struct Lookups {
  uint32_t e;  // f's share from the even groups
  uint32_t o;  // and from the odd ones
};

// odd is rotated right by four once, which brings all four of its groups
// to byte boundaries: one rotate instead of a shift per group, which is
// both fewer operations and a shorter path for the shift units to queue on.
// The lookups have disjoint bits, so OR and ADD combine them alike; mixing
// the two keeps the compiler from re-chaining the tree into a serial
// sequence, which would lengthen the critical path of every round.
inline Lookups Feistel(uint32_t even, uint32_t odd) {
  using des_tables::kSp;
  const uint32_t o = RotateRight(odd, 4);
  return Lookups{(kSp.box[1][even >> 24] | kSp.box[3][(even >> 16) & 0xFF]) +
                     (kSp.box[5][(even >> 8) & 0xFF] | kSp.box[7][even & 0xFF]),
                 (kSp.box[0][o >> 24] | kSp.box[2][(o >> 16) & 0xFF]) +
                     (kSp.box[4][(o >> 8) & 0xFF] | kSp.box[6][o & 0xFF])};
}

// x ^ f, the even share folded in first: the odd share, with its rotate,
// is the later one.
inline uint32_t Mix(uint32_t x, const Lookups &f) {
  x ^= f.e;
  KeepOrder(x);
  return x ^ f.o;
}

// Runs Passes 16-round passes of subkeys k on h, which is in round form
// and stays so: after the last pass it holds the pre-output (R16, L16).
// A pass may start where another ended, so running passes one call at a
// time equals running them in one call.
template <int Passes>
inline void RunPasses(const uint32_t *k, Halves &h) {
  uint32_t target = h.l;
  uint32_t source = h.r;
  for (int pass = 0; pass < Passes; ++pass) {
    uint32_t even = source ^ k[1];
    uint32_t odd = source ^ k[0];
    for (int i = 0; i < 15; ++i, k += 2) {
      const Lookups f = Feistel(even, odd);
      // The next round's inputs are this round's new half with the next
      // subkey mixed in. Mixing the subkey into the old half first, while
      // f is still being looked up, keeps that XOR off the critical path;
      // the new half itself is recovered from them later.
      even = Mix(target ^ k[3], f);
      odd = Mix(target ^ k[2], f);
      target = source;
      source = even ^ k[3];
    }
    // Round 16 does not swap: its new half is the target of the next
    // pass's first round, whose source is the same as round 16's. So a
    // pass boundary is the one place where the next round need not wait.
    target = Mix(target, Feistel(even, odd));
    k += 2;
  }
  h.l = target;
  h.r = source;
}

// Every pass of the schedule.
inline void RunSchedule(const DesKeySchedule &schedule, Halves &h) {
  switch (schedule.passes) {
    case 1: RunPasses<1>(schedule.subkeys, h); break;
    case 2: RunPasses<2>(schedule.subkeys, h); break;
    case 3: RunPasses<3>(schedule.subkeys, h); break;
    default: break;
  }
}

// The words of one 16-round pass in a schedule.
constexpr int32_t kPassWords = 32;

// Writes the 32 subkey words of one pass under key, in the order direction
// needs, to subkeys. Defined in des.cpp.
void ExpandKey(const uint8_t key[kDesKeySize], DesDirection direction, uint32_t subkeys[kPassWords]);

}  // namespace des_rounds
}  // namespace qk

#endif
