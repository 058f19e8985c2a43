#include "filestore/access_condition.h"

#include "filestore/directory.h"
#include "pin/pin_proofs.h"
#include "session/access_proof.h"

namespace qk {

Result MeetAccessCondition(CardHandle h, uint8_t condition) {
  if (!AsksForPin(condition)) return Success();
  const Result proof = ProveAccessCondition(h, condition, CardPinProofs());
  return proof.ok() ? SelectStorePath(h) : proof;
}

}  // namespace qk
