// How the card judges a proof (a PIN, a MAC) against one of its secret
// records, the same for VERIFY, CHANGE PIN, the PIN reload and the key
// write: a blocked record judges nothing; otherwise a try is spent, and
// kept, before the proof is looked at, as a card writes its retry counter
// first. So a wrong proof always costs a try, a process killed meanwhile
// gives none back, and when the try cannot be kept (the token's changes
// cannot be) the proof is refused without being looked at, right or wrong
// alike. A right proof then restores every try, in the same change as what
// the command sets with it.
#ifndef VTOKEN_PIN_CHECKS_H
#define VTOKEN_PIN_CHECKS_H

#include <cstdint>

#include "card/command_runner.h"
#include "card/status_words.h"
#include "token/token_change.h"

namespace vt {

// A change of the current DF's record to `record`.
inline TokenChange SecretChange(const CommandContext &c, const UserPinRecord &record) {
  TokenChange change = TokenChange::Secrets(c.handle.currentDf);
  change.userPin = record;
  return change;
}
inline TokenChange SecretChange(const CommandContext &c, const SoKeyRecord &record) {
  TokenChange change = TokenChange::Secrets(c.handle.currentDf);
  change.soKey = record;
  return change;
}

// The first step of every proof against `record` (a record of the current
// DF): 9000 when a try was spent and kept, and the proof may be looked at;
// else the answer: 6983 once blocked, 6581 when the try cannot be kept.
template <size_t N>
uint16_t SpendTry(CommandContext &c, const SecretRecord<N> &record) {
  if (record.triesLeft == 0) return kSwProofBlocked;
  SecretRecord<N> spent = record;
  --spent.triesLeft;
  return c.Keep(SecretChange(c, spent)) ? kSwOk : kSwMemoryFailure;
}

// The answer to a wrong proof after SpendTry: 63Cx, x the tries left
// (63C0 when the last one went).
template <size_t N>
uint16_t WrongProof(const SecretRecord<N> &record) {
  return static_cast<uint16_t>(kSwWrongProof | record.triesLeft);
}

// The record as a right proof leaves it: every try back.
template <size_t N>
SecretRecord<N> Restored(const SecretRecord<N> &record) {
  SecretRecord<N> r = record;
  r.triesLeft = r.maxTries;
  return r;
}

// Keeps what a right proof changes: 9000, or 6581 when it cannot be kept
// (the try stays spent).
inline uint16_t KeepRightProof(CommandContext &c, const TokenChange &change) {
  return c.Keep(change) ? kSwOk : kSwMemoryFailure;
}

}  // namespace vt

#endif
