/*
 * Decides whether a file's access condition is met, proving a remembered PIN to the card where one
 * is needed. The condition byte selects the PIN kind, the kind selects the cached text and the
 * proof function, and the proof's result goes back to the caller. MeetAccessCondition adds the
 * store path selection, which must follow the proof.
 */
#include "filestore/access_condition.h"

#include "crypto/secure_wipe.h"
#include "filestore/directory.h"
#include "pin/so_pin.h"
#include "pin/user_pin.h"
#include "session/session_values.h"

namespace qk {
namespace {

PinKind PinOf(uint8_t condition) { return condition == kAccessSoPin ? PinKind::kSo : PinKind::kUser; }

}  // namespace

bool AsksForPin(uint8_t condition) { return condition == kAccessSoPin || condition == kAccessUserPin; }

// AsksForPin goes first because PinOf maps every condition other than kAccessSoPin to the user
// PIN.
bool AccessFlagSet(uint8_t condition) { return !AsksForPin(condition) || PinVerified(PinOf(condition)); }

const PinProofs &CardPinProofs() {
  static const PinProofs kProofs = {&VerifyUserPinOnDevice, &VerifySoPinOnDevice};
  return kProofs;
}

Result ProveAccessCondition(CardHandle h, uint8_t condition, const PinProofs &proofs) {
  if (!AsksForPin(condition)) return Success();
  const PinKind kind = PinOf(condition);
  // The flag and the text in one step: another thread may verify, change or
  // forget the PIN at any moment.
  char pin[kCachedPinSize];
  if (!LoadProvenPin(kind, pin)) return PinRequired();
  const Result proof = kind == PinKind::kSo ? proofs.so(h, pin) : proofs.user(h, pin);
  // Needs the PIN text, so it must run before the wipe.
  if (proof.RefusedByCard()) ForgetPinIfCached(kind, pin);
  SecureWipe(pin);
  return proof;
}

Result MeetAccessCondition(CardHandle h, uint8_t condition) {
  if (!AsksForPin(condition)) return Success();
  const Result proof = ProveAccessCondition(h, condition);
  return proof.ok() ? SelectStorePath(h) : proof;
}

}  // namespace qk
