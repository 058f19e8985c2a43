// Meeting a file's access condition. Every call resets the card, so a PIN
// proven earlier in this process is presented to the card again from the
// session cache. A cached PIN that the card refuses is forgotten at once:
// presenting it again would spend another try on every later call until the
// PIN is blocked behind the user's back.
#ifndef QK_FILESTORE_ACCESS_PROOF_H
#define QK_FILESTORE_ACCESS_PROOF_H

#include <cstdint>

#include "qk_vendor.h"

namespace qk {

// False when condition 1 (SO PIN) or 2 (user PIN) asks for a PIN that was
// not verified in this process; nothing is sent to the card.
bool AccessFlagSet(uint8_t condition);

// For condition 1 (SO PIN) or 2 (user PIN): 128 when the matching flag is 0
// (nothing is sent); otherwise the cached PIN is proven and the store path
// selected again: 0, or failureCode when either fails. Any other condition
// needs no proof and gives 0.
int32_t ProveAccessCondition(CardHandle h, uint8_t condition, int32_t failureCode);

}  // namespace qk

#endif
