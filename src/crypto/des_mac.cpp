// CBC-MAC and the retail MAC over bytes. API documented in des_mac.h.
#include "crypto/des_mac.h"

#include "crypto/des_rounds.h"
#include "crypto/secure_wipe.h"

namespace qk {
namespace {

using des_rounds::Enter;
using des_rounds::Halves;
using des_rounds::kPassWords;
using des_rounds::Leave;
using des_rounds::RunPasses;

// Chains count blocks into v under one pass k (or none, for a schedule of
// no passes). v stays in round form from block to block: the chaining value
// never needs IP^-1 and IP, and the blocks' own IP is off the chain's
// critical path.
template <int Passes = 1>
inline void Chain(const uint32_t *k, Halves &v, const uint8_t *blocks, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, blocks += kDesBlockSize) {
    const Halves p = Enter(blocks);
    v.l ^= p.l;
    v.r ^= p.r;
    RunPasses<Passes>(k, v);
  }
}

int16_t CheckMacInput(std::size_t length) {
  if (length % kDesBlockSize != 0) return kDesNotWholeBlocks;
  if (length < 2u * kDesBlockSize) return kDesNoInitialValue;
  return kDesOk;
}

}  // namespace

int16_t DesMac(const uint8_t *data, std::size_t length, const uint8_t key[kDesKeySize], uint8_t mac[kDesMacSize]) {
  const int16_t code = CheckMacInput(length);
  if (code != kDesOk) return code;
  uint32_t k1[kPassWords];
  des_rounds::ExpandKey(key, DesDirection::kEncrypt, k1);
  Halves v = Enter(data);
  Chain(k1, v, data + kDesBlockSize, length / kDesBlockSize - 1);
  Leave(v, mac);
  SecureWipe(k1);
  SecureWipe(&v, sizeof v);
  return kDesOk;
}

int16_t RetailMac(const uint8_t *data, std::size_t length, const uint8_t key[kTripleDesKeySize],
                  uint8_t mac[kDesMacSize]) {
  const int16_t code = CheckMacInput(length);
  if (code != kDesOk) return code;
  // K1's pass and K2's decryption pass; the output transform's E K1 runs
  // K1's pass again rather than a copy of it.
  uint32_t k[2 * kPassWords];
  des_rounds::ExpandKey(key, DesDirection::kEncrypt, k);
  des_rounds::ExpandKey(key + kDesKeySize, DesDirection::kDecrypt, k + kPassWords);
  Halves v = Enter(data);
  Chain(k, v, data + kDesBlockSize, length / kDesBlockSize - 1);
  RunPasses<1>(k + kPassWords, v);
  RunPasses<1>(k, v);
  Leave(v, mac);
  SecureWipe(k);
  SecureWipe(&v, sizeof v);
  return kDesOk;
}

void DesRunMac(const DesKeySchedule &schedule, uint8_t chain[kDesBlockSize], const uint8_t *blocks,
               std::size_t count) {
  Halves v = Enter(chain);
  if (schedule.passes >= 1 && schedule.passes <= kDesMaxPasses) {
    Chain(schedule.subkeys, v, blocks, count);
  } else {
    Chain<0>(schedule.subkeys, v, blocks, count);
  }
  Leave(v, chain);
  SecureWipe(&v, sizeof v);
}

void DesFinishMac(const DesKeySchedule &schedule, uint8_t chain[kDesBlockSize]) {
  Halves v = Enter(chain);
  switch (schedule.passes) {
    case 2: RunPasses<1>(schedule.subkeys + kPassWords, v); break;
    case 3: RunPasses<2>(schedule.subkeys + kPassWords, v); break;
    default: break;
  }
  Leave(v, chain);
  SecureWipe(&v, sizeof v);
}

}  // namespace qk
