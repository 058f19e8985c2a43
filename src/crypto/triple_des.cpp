// Two-key triple DES (keying option 2, K3 = K1) as a key-schedule case.
// API documented in des.h.
#include "crypto/des.h"

namespace qk {

void TripleDesScheduleKeys(DesKeySchedule *schedule, const uint8_t key[kTripleDesKeySize]) {
  DesResetSchedule(schedule);
  DesAppendPass(schedule, key, DesDirection::kEncrypt);
  DesAppendPass(schedule, key + 8, DesDirection::kDecrypt);
  DesAppendPass(schedule, key, DesDirection::kEncrypt);
}

void TripleDesEncryptBlock(uint8_t block[kDesBlockSize], const uint8_t key[kTripleDesKeySize]) {
  DesKeySchedule schedule;
  TripleDesScheduleKeys(&schedule, key);
  DesRunBlock(schedule, block);
  DesWipeSchedule(&schedule);
}

}  // namespace qk
