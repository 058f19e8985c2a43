// DES: key schedule, single blocks, ECB and CBC. API documented in des.h.
#include "crypto/des.h"

#include <cstddef>
#include <utility>

#include "crypto/des_rounds.h"
#include "crypto/des_tables.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace des_rounds {
namespace {

// C (or D) twice over in 56 bits: shifting it right by 28 - n gives C
// rotated left by n in the low 28 bits, so no round has to rotate.
inline uint64_t Doubled(uint32_t half) { return static_cast<uint64_t>(half) << 28 | half; }

template <int Shift>
inline uint32_t Chunk(uint64_t doubled) {
  return static_cast<uint32_t>(doubled >> Shift) & 0x7F;
}

// One round's two subkey words from C and D rotated as that round needs.
template <int Round>
inline void PutSubkey(uint64_t c, uint64_t d, uint32_t *out) {
  using des_tables::kPc2;
  constexpr int s = 28 - des_tables::kKeyRotations.total[Round];
  const uint32_t c0 = Chunk<s + 21>(c);
  const uint32_t c1 = Chunk<s + 14>(c);
  const uint32_t c2 = Chunk<s + 7>(c);
  const uint32_t c3 = Chunk<s>(c);
  const uint32_t d0 = Chunk<s + 21>(d);
  const uint32_t d1 = Chunk<s + 14>(d);
  const uint32_t d2 = Chunk<s + 7>(d);
  const uint32_t d3 = Chunk<s>(d);
  for (int w = 0; w < 2; ++w) {
    out[w] = (kPc2.chunk[0][c0][w] | kPc2.chunk[1][c1][w] | kPc2.chunk[2][c2][w] | kPc2.chunk[3][c3][w]) |
             (kPc2.chunk[4][d0][w] | kPc2.chunk[5][d1][w] | kPc2.chunk[6][d2][w] | kPc2.chunk[7][d3][w]);
  }
}

// Round r's words go to first + step * r: forward for encryption, from
// the end for decryption.
template <int... Round>
inline void PutSubkeys(uint64_t c, uint64_t d, uint32_t *first, std::ptrdiff_t step,
                       std::integer_sequence<int, Round...>) {
  (PutSubkey<Round>(c, d, first + step * Round), ...);
}

}  // namespace

void ExpandKey(const uint8_t key[kDesKeySize], DesDirection direction, uint32_t subkeys[kPassWords]) {
  using des_tables::kPc1;
  uint32_t c = 0;
  uint32_t d = 0;
  for (int i = 0; i < kDesKeySize; ++i) {
    const int v = key[i] >> 1;
    c |= kPc1.c[i][v];
    d |= kPc1.d[i][v];
  }
  uint64_t cc = Doubled(c);
  uint64_t dd = Doubled(d);
  const bool forward = direction == DesDirection::kEncrypt;
  PutSubkeys(cc, dd, forward ? subkeys : subkeys + kPassWords - 2, forward ? 2 : -2,
             std::make_integer_sequence<int, 16>{});
  SecureWipe(&c, sizeof c);
  SecureWipe(&d, sizeof d);
  SecureWipe(&cc, sizeof cc);
  SecureWipe(&dd, sizeof dd);
}

}  // namespace des_rounds

namespace {

using des_rounds::Enter;
using des_rounds::Halves;
using des_rounds::Leave;
using des_rounds::RunPasses;

template <int Passes>
void RunEcb(const uint32_t *k, const uint8_t *in, uint8_t *out, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i, in += kDesBlockSize, out += kDesBlockSize) {
    Halves h = Enter(in);
    RunPasses<Passes>(k, h);
    Leave(h, out);
  }
}

// The chain stays in round form: each ciphertext block in round form is
// the next chaining value, so only the output needs IP^-1.
template <int Passes>
void RunCbc(const uint32_t *k, uint8_t chain[kDesBlockSize], const uint8_t *in, uint8_t *out, std::size_t blocks) {
  Halves v = Enter(chain);
  for (std::size_t i = 0; i < blocks; ++i, in += kDesBlockSize, out += kDesBlockSize) {
    const Halves p = Enter(in);
    v.l ^= p.l;
    v.r ^= p.r;
    RunPasses<Passes>(k, v);
    Leave(v, out);
  }
  Leave(v, chain);
}

}  // namespace

void DesResetSchedule(DesKeySchedule *schedule) { schedule->passes = 0; }

void DesAppendPass(DesKeySchedule *schedule, const uint8_t key[kDesKeySize], DesDirection direction) {
  if (schedule->passes < 0 || schedule->passes >= kDesMaxPasses) return;
  des_rounds::ExpandKey(key, direction, schedule->subkeys + schedule->passes * des_rounds::kPassWords);
  ++schedule->passes;
}

void DesScheduleKeys(DesKeySchedule *schedule, const uint8_t key[kDesKeySize], DesDirection direction) {
  des_rounds::ExpandKey(key, direction, schedule->subkeys);
  schedule->passes = 1;
}

void DesRunBlock(const DesKeySchedule &schedule, uint8_t block[kDesBlockSize]) {
  Halves h = Enter(block);
  des_rounds::RunSchedule(schedule, h);
  Leave(h, block);
}

void DesRunEcb(const DesKeySchedule &schedule, const uint8_t *in, uint8_t *out, std::size_t blocks) {
  switch (schedule.passes) {
    case 1: RunEcb<1>(schedule.subkeys, in, out, blocks); break;
    case 2: RunEcb<2>(schedule.subkeys, in, out, blocks); break;
    case 3: RunEcb<3>(schedule.subkeys, in, out, blocks); break;
    default: RunEcb<0>(schedule.subkeys, in, out, blocks); break;
  }
}

void DesRunCbc(const DesKeySchedule &schedule, uint8_t chain[kDesBlockSize], const uint8_t *in, uint8_t *out,
               std::size_t blocks) {
  switch (schedule.passes) {
    case 1: RunCbc<1>(schedule.subkeys, chain, in, out, blocks); break;
    case 2: RunCbc<2>(schedule.subkeys, chain, in, out, blocks); break;
    case 3: RunCbc<3>(schedule.subkeys, chain, in, out, blocks); break;
    default: RunCbc<0>(schedule.subkeys, chain, in, out, blocks); break;
  }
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
