// How the file store's access proof presents a cached PIN to the card: the
// user PIN's verification and the SO PIN's key write.
#ifndef QK_PIN_PIN_PROOFS_H
#define QK_PIN_PIN_PROOFS_H

#include "session/access_proof.h"

namespace qk {

const PinProofs &CardPinProofs();

}  // namespace qk

#endif
