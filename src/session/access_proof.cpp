#include "session/access_proof.h"

#include "cardcmd/token_layout.h"
#include "crypto/secure_wipe.h"
#include "session/session_values.h"

namespace qk {
namespace {

PinKind PinOf(uint8_t condition) { return condition == kAccessSoPin ? PinKind::kSo : PinKind::kUser; }

}  // namespace

bool AsksForPin(uint8_t condition) { return condition == kAccessSoPin || condition == kAccessUserPin; }

bool AccessFlagSet(uint8_t condition) { return !AsksForPin(condition) || PinVerified(PinOf(condition)); }

Result ProveAccessCondition(CardHandle h, uint8_t condition, const PinProofs &proofs) {
  if (!AsksForPin(condition)) return Success();
  const PinKind kind = PinOf(condition);
  // The flag and the text in one step: another thread may verify, change or
  // forget the PIN at any moment.
  char pin[kCachedPinSize];
  if (!LoadProvenPin(kind, pin)) return PinRequired();
  const Result proof = kind == PinKind::kSo ? proofs.so(h, pin) : proofs.user(h, pin);
  if (proof.RefusedByCard()) ForgetPinIfCached(kind, pin);
  SecureWipe(pin);
  return proof;
}

}  // namespace qk
