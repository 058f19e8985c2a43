/*
 * Proves a cached PIN to the card for files whose condition asks for one, then selects the store
 * path again. A PIN not yet verified gives QK_E_PIN_REQUIRED, while a failed proof or selection
 * gives the caller's failureCode.
 */
#include "filestore/access_proof.h"

#include "cardcmd/status_word.h"
#include "crypto/secure_wipe.h"
#include "filestore/directory.h"
#include "frame/session_values.h"
#include "pin/so_pin.h"
#include "pin/user_pin.h"
#include "qk_keydev.h"

namespace qk {

namespace {

bool AsksForPin(uint8_t condition) { return condition == kAccessSoPin || condition == kAccessUserPin; }

PinKind PinOf(uint8_t condition) { return condition == kAccessSoPin ? PinKind::kSo : PinKind::kUser; }

}  // namespace

bool AccessFlagSet(uint8_t condition) { return !AsksForPin(condition) || PinVerified(PinOf(condition)); }

int32_t ProveAccessCondition(CardHandle h, uint8_t condition, int32_t failureCode) {
  if (!AsksForPin(condition)) return QK_OK;
  if (!AccessFlagSet(condition)) return QK_E_PIN_REQUIRED;
  const PinKind kind = PinOf(condition);

  char pin[kCachedPinSize];
  LoadCachedPin(kind, pin);
  bool refusedByCard = false;
  int32_t proof;
  if (kind == PinKind::kSo) {
    proof = VerifySoPinOnDevice(h, pin, &refusedByCard);
  } else {
    int32_t tries = 0;
    proof = VerifyUserPinOnDevice(h, pin, &tries);
    // The user PIN check reports a refusal through its return value, the SO check through a flag;
    // both end in refusedByCard.
    refusedByCard = proof == kRefused;
  }
  SecureWipe(pin);
  if (proof != kOk) {
    // Failures other than a refusal leave the PIN cached for a later call.
    if (refusedByCard) ForgetPin(kind);
    return failureCode;
  }
  return SelectStorePath(h) == kOk ? QK_OK : failureCode;
}

}  // namespace qk
