/*
 * Hands out one static table pairing the user and SO PIN proofs.
 */
#include "pin/pin_proofs.h"

#include "pin/so_pin.h"
#include "pin/user_pin.h"

namespace qk {

const PinProofs &CardPinProofs() {
  static const PinProofs kProofs = {&VerifyUserPinOnDevice, &VerifySoPinOnDevice};
  return kProofs;
}

}  // namespace qk
