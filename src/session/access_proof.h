// Meeting a file's access condition. Every call resets the card, so a PIN
// proven earlier in this process is presented to the card again from the
// session cache. A cached PIN that the card refuses is forgotten at once:
// presenting it again would spend another try on every later call until the
// PIN is blocked behind the user's back.
//
// How a PIN text is presented to the card is the PIN operations' business;
// they hand it in as PinProofs, so that this layer needs nothing above it.
#ifndef QK_SESSION_ACCESS_PROOF_H
#define QK_SESSION_ACCESS_PROOF_H

#include <cstdint>

#include "cardcmd/result.h"
#include "qk_vendor.h"

namespace qk {

// Presents a PIN text to the card: kSuccess when it is accepted, kRefused or
// kBlocked when the card turns it down, kFailed for any other failure.
using PinProof = Result (*)(CardHandle h, const char *pin);
struct PinProofs {
  PinProof user;
  PinProof so;
};

// True for condition 1 (SO PIN) and 2 (user PIN).
bool AsksForPin(uint8_t condition);

// False when the condition asks for a PIN that was not verified in this
// process; nothing is sent to the card.
bool AccessFlagSet(uint8_t condition);

// For a condition that asks for a PIN: kPinRequired when its flag is 0
// (nothing is sent), else what presenting the cached PIN gave. A condition
// that asks for none needs no proof: kSuccess.
Result ProveAccessCondition(CardHandle h, uint8_t condition, const PinProofs &proofs);

}  // namespace qk

#endif
