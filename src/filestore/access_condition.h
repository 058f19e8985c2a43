// Meeting a file's access condition inside the store: the cached PIN is
// proven to the card (session/access_proof.h), after which the store path
// is selected again, since the proof selected the application directory.
#ifndef QK_FILESTORE_ACCESS_CONDITION_H
#define QK_FILESTORE_ACCESS_CONDITION_H

#include <cstdint>

#include "cardcmd/result.h"
#include "qk_vendor.h"

namespace qk {

// kSuccess with the store directory current (or untouched, for a condition
// that asks for no PIN); kPinRequired when the PIN was not verified in this
// process (nothing sent); otherwise what the proof or the selection gave.
Result MeetAccessCondition(CardHandle h, uint8_t condition);

}  // namespace qk

#endif
