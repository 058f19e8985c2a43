// How the card judges a proof (a PIN, a MAC) against one of its secret
// records: a blocked record judges nothing, a right proof restores every
// try, a wrong one takes one. Shared by VERIFY, CHANGE PIN, the PIN reload
// and the key write.
#ifndef VTOKEN_PIN_CHECKS_H
#define VTOKEN_PIN_CHECKS_H

#include <cstdint>

#include "token/file_tree.h"
#include "card/status_words.h"

namespace vt {

// 9000, 63Cx (x = tries left, 63C0 for the last one spent) or 6983 once
// blocked, right proof or not. `changed` is set when the counter moved.
template <size_t N>
uint16_t JudgeProof(SecretRecord<N> &record, bool right, bool &changed) {
  if (record.triesLeft == 0) return kSwProofBlocked;
  if (right) {
    if (record.triesLeft != record.maxTries) {
      record.triesLeft = record.maxTries;
      changed = true;
    }
    return kSwOk;
  }
  --record.triesLeft;
  changed = true;
  return static_cast<uint16_t>(kSwWrongProof | record.triesLeft);
}

}  // namespace vt

#endif
