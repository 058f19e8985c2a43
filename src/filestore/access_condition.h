// Meeting a file's access condition, the whole rule in one place. Every
// call resets the card, so a PIN proven earlier in this process is
// presented to the card again from the session values; after the proof the
// store path is selected again, since the proof selected the application
// directory. A cached PIN that the card refuses is forgotten at once:
// presenting it again would spend another try on every later call until the
// PIN is blocked behind the user's back.
#ifndef QK_FILESTORE_ACCESS_CONDITION_H
#define QK_FILESTORE_ACCESS_CONDITION_H

#include <cstdint>

#include "qk_vendor.h"
#include "shared/result.h"

namespace qk {

// True for condition 1 (SO PIN) and 2 (user PIN).
bool AsksForPin(uint8_t condition);

// False when the condition asks for a PIN that was not verified in this
// process; nothing is sent to the card.
bool AccessFlagSet(uint8_t condition);

// Presents a PIN text to the card: kSuccess when it is accepted, kRefused or
// kBlocked when the card turns it down, kFailed for any other failure.
using PinProof = Result (*)(CardHandle h, const char *pin);
struct PinProofs {
  PinProof user;
  PinProof so;
};

// The card's own: VerifyUserPinOnDevice and VerifySoPinOnDevice. Tests hand
// ProveAccessCondition others.
const PinProofs &CardPinProofs();

// For a condition that asks for a PIN: kPinRequired when its flag is 0
// (nothing is sent), else what presenting the cached PIN gave. A condition
// that asks for none needs no proof: kSuccess.
Result ProveAccessCondition(CardHandle h, uint8_t condition, const PinProofs &proofs = CardPinProofs());

// ProveAccessCondition with the card's proofs, then the store path again:
// kSuccess with the store directory current (or untouched, for a condition
// that asks for no PIN); kPinRequired when the PIN was not verified in this
// process (nothing sent); otherwise what the proof or the selection gave.
Result MeetAccessCondition(CardHandle h, uint8_t condition);

}  // namespace qk

#endif
