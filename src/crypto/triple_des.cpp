// Two-key triple DES (keying option 2, K3 = K1) as a key-schedule case.
// API documented in des.h.
#include <cstring>

#include "crypto/des.h"
#include "crypto/des_rounds.h"

namespace qk {

void TripleDesScheduleKeys(DesKeySchedule *schedule, const uint8_t key[kTripleDesKeySize]) {
  using des_rounds::kPassWords;
  des_rounds::ExpandKey(key, DesDirection::kEncrypt, schedule->subkeys);
  des_rounds::ExpandKey(key + kDesKeySize, DesDirection::kDecrypt, schedule->subkeys + kPassWords);
  // K3 is K1: its pass is copied, not expanded a second time.
  std::memcpy(schedule->subkeys + 2 * kPassWords, schedule->subkeys, kPassWords * sizeof schedule->subkeys[0]);
  schedule->passes = 3;
}

void TripleDesEncryptBlock(uint8_t block[kDesBlockSize], const uint8_t key[kTripleDesKeySize]) {
  DesKeySchedule schedule;
  TripleDesScheduleKeys(&schedule, key);
  DesRunBlock(schedule, block);
  DesWipeSchedule(&schedule);
}

}  // namespace qk
