// DES: key schedule and the block loop. API documented in des.h.
#include "crypto/des.h"

#include "crypto/des_tables.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace {

using des_tables::kSp;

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

// IP as five bit-block exchanges between the halves.
inline void InitialPermutation(uint32_t &l, uint32_t &r) {
  SwapBits(l, r, 4, 0x0F0F0F0Fu);
  SwapBits(l, r, 16, 0x0000FFFFu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(r, l, 8, 0x00FF00FFu);
  SwapBits(l, r, 1, 0x55555555u);
}

// IP^-1: each exchange is its own inverse, so the same five in reverse.
inline void FinalPermutation(uint32_t &l, uint32_t &r) {
  SwapBits(l, r, 1, 0x55555555u);
  SwapBits(r, l, 8, 0x00FF00FFu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(l, r, 16, 0x0000FFFFu);
  SwapBits(l, r, 4, 0x0F0F0F0Fu);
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

// The rounds keep both halves rotated left by one. In that form the
// expansion E needs no table: with the subkey mixed in, groups 2, 4, 6, 8
// are the low six bits of the bytes of even = R ^ k[1], and groups 1, 3, 5,
// 7 sit four bits higher in odd = R ^ k[0] (k[0] is stored rotated left by
// four). The tables take a whole byte, so no mask is needed.
struct Lookups {
  uint32_t e;  // f's share from the even groups
  uint32_t o;  // and from the odd ones
};

// The lookups have disjoint bits, so OR and ADD combine them alike; mixing
// the two keeps the compiler from re-chaining the tree into a serial
// sequence, which would lengthen the critical path of every round.
inline Lookups Feistel(uint32_t even, uint32_t odd) {
  return Lookups{(kSp.box[1][even >> 24] | kSp.box[3][(even >> 16) & 0xFF]) +
                     (kSp.box[5][(even >> 8) & 0xFF] | kSp.box[7][even & 0xFF]),
                 (kSp.box[0][RotateLeft(odd, 4) & 0xFF] | kSp.box[2][(odd >> 20) & 0xFF]) +
                     (kSp.box[4][(odd >> 12) & 0xFF] | kSp.box[6][(odd >> 4) & 0xFF])};
}

// x ^ f, the even share folded in first: the odd share, with its rotate,
// is the later one.
inline uint32_t Mix(uint32_t x, const Lookups &f) {
  x ^= f.e;
  KeepOrder(x);
  return x ^ f.o;
}

// Runs every pass on the halves (L0, R0) and leaves the pre-output
// (R16, L16) of the last pass in (l, r).
template <int Passes>
inline void RunPasses(const uint32_t *k, uint32_t &l, uint32_t &r) {
  uint32_t target = l;
  uint32_t source = r;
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
  l = target;
  r = source;
}

// Fills 16 rounds of subkeys, in encryption order, from the key.
void ExpandKey(const uint8_t key[kDesKeySize], uint32_t rounds[16][2]) {
  using namespace des_tables;
  uint32_t c = 0;
  uint32_t d = 0;
  for (int i = 0; i < 28; ++i) {
    const int kc = kPermutedChoice1[i] - 1;
    const int kd = kPermutedChoice1[i + 28] - 1;
    c = c << 1 | ((key[kc >> 3] >> (7 - (kc & 7))) & 1u);
    d = d << 1 | ((key[kd >> 3] >> (7 - (kd & 7))) & 1u);
  }
  for (int round = 0; round < 16; ++round) {
    const int s = kKeyShifts[round];
    c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
    d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    for (int chunk = 0; chunk < 4; ++chunk) {
      const uint32_t cv = (c >> (21 - 7 * chunk)) & 0x7F;
      const uint32_t dv = (d >> (21 - 7 * chunk)) & 0x7F;
      w0 |= kPc2.chunk[chunk][cv][0] | kPc2.chunk[chunk + 4][dv][0];
      w1 |= kPc2.chunk[chunk][cv][1] | kPc2.chunk[chunk + 4][dv][1];
    }
    rounds[round][0] = RotateLeft(w0, 4);  // see Feistel
    rounds[round][1] = w1;
  }
  SecureWipe(&c, sizeof c);
  SecureWipe(&d, sizeof d);
}

}  // namespace

void DesResetSchedule(DesKeySchedule *schedule) { schedule->passes = 0; }

void DesAppendPass(DesKeySchedule *schedule, const uint8_t key[kDesKeySize], DesDirection direction) {
  if (schedule->passes < 0 || schedule->passes >= kDesMaxPasses) return;
  uint32_t rounds[16][2];
  ExpandKey(key, rounds);
  uint32_t *out = schedule->subkeys + schedule->passes * 32;
  for (int i = 0; i < 16; ++i) {
    const int from = direction == DesDirection::kEncrypt ? i : 15 - i;
    out[2 * i] = rounds[from][0];
    out[2 * i + 1] = rounds[from][1];
  }
  ++schedule->passes;
  SecureWipe(rounds);
}

void DesScheduleKeys(DesKeySchedule *schedule, const uint8_t key[kDesKeySize], DesDirection direction) {
  DesResetSchedule(schedule);
  DesAppendPass(schedule, key, direction);
}

void DesRunBlock(const DesKeySchedule &schedule, uint8_t block[kDesBlockSize]) {
  if (schedule.passes < 1 || schedule.passes > kDesMaxPasses) return;
  uint32_t l = Load32(block);
  uint32_t r = Load32(block + 4);
  InitialPermutation(l, r);
  l = RotateLeft(l, 1);
  r = RotateLeft(r, 1);
  switch (schedule.passes) {
    case 1: RunPasses<1>(schedule.subkeys, l, r); break;
    case 2: RunPasses<2>(schedule.subkeys, l, r); break;
    default: RunPasses<3>(schedule.subkeys, l, r); break;
  }
  l = RotateRight(l, 1);
  r = RotateRight(r, 1);
  FinalPermutation(l, r);
  Store32(block, l);
  Store32(block + 4, r);
}

void DesWipeSchedule(DesKeySchedule *schedule) { SecureWipe(schedule, sizeof *schedule); }

void DesEncryptBlock(uint8_t block[kDesBlockSize], const uint8_t key[kDesKeySize]) {
  DesKeySchedule schedule;
  DesScheduleKeys(&schedule, key, DesDirection::kEncrypt);
  DesRunBlock(schedule, block);
  DesWipeSchedule(&schedule);
}

void DesDecryptBlock(uint8_t block[kDesBlockSize], const uint8_t key[kDesKeySize]) {
  DesKeySchedule schedule;
  DesScheduleKeys(&schedule, key, DesDirection::kDecrypt);
  DesRunBlock(schedule, block);
  DesWipeSchedule(&schedule);
}

}  // namespace qk
