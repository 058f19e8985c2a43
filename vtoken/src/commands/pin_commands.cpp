// VERIFY, CHANGE PIN and GET CHALLENGE. The user PIN lives in the current
// application DF as its derived value with a tries counter; the card
// compares derived values only and never sees a PIN text.
#include <cstring>

#include "common/bytes.h"
#include "crypto/card_crypto.h"
#include "card/command_runner.h"
#include "card/pin_checks.h"

using namespace vt;

namespace {

constexpr int32_t kUserPinReference = 0;
constexpr int32_t kVerifyLength = 6;            // the derived PIN
constexpr int32_t kChangeLength = 6 + 1 + 6;    // old, separator, new
constexpr uint8_t kChangeSeparator = 0xFF;
constexpr int32_t kChallengeLength = 4;

// The user PIN record of the current DF, or the status word why there is none.
UserPinRecord *CurrentUserPin(CommandContext &c, uint16_t &sw) {
  FileNode *df = c.CurrentDf();
  if (df == nullptr) {
    sw = kSwFileNotFound;
    return nullptr;
  }
  if (!df->userPin) {
    sw = kSwNoSecretRecord;
    return nullptr;
  }
  return &*df->userPin;
}

// Spends a try of the record, then compares a presented derived PIN with
// it: 9000 when right (nothing kept for that yet), else the answer.
uint16_t CheckUserPin(CommandContext &c, const UserPinRecord &record, const uint8_t *presented) {
  const uint16_t spent = SpendTry(c, record);
  if (spent != kSwOk) return spent;
  return SameBytes(record.value.data(), presented, record.value.size()) ? kSwOk : WrongProof(record);
}

}  // namespace

int32_t QK_VENDOR_API CosVerifyPin(CardHandle h, int32_t pinReference, int32_t length, const uint8_t *pin,
                                   StatusWord *sw) {
  LogEntry log(VT_OP_COS_VERIFY_PIN, HandleValue(h));
  log.Arg(pinReference).Arg(length);
  if (length > 0 && length <= 16) log.Data(pin, static_cast<size_t>(length));
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    if (pinReference != kUserPinReference) return Sw(kSwWrongP1P2);
    if (length != kVerifyLength) return Sw(kSwWrongLength);
    if (pin == nullptr) return Failed(kResultBadArgument);
    uint16_t why = 0;
    UserPinRecord *record = CurrentUserPin(c, why);
    if (record == nullptr) return Sw(why);
    const uint16_t verdict = CheckUserPin(c, *record, pin);
    if (verdict != kSwOk) return Sw(verdict);
    return Sw(KeepRightProof(c, SecretChange(c, Restored(*record))));
  });
}

int32_t QK_VENDOR_API CosChangePin(CardHandle h, int32_t pinReference, int32_t length, const uint8_t *data,
                                   StatusWord *sw) {
  LogEntry log(VT_OP_COS_CHANGE_PIN, HandleValue(h));
  log.Arg(pinReference).Arg(length);
  if (length > 0 && length <= 32) log.Data(data, static_cast<size_t>(length));
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    if (pinReference != kUserPinReference) return Sw(kSwWrongP1P2);
    if (length != kChangeLength) return Sw(kSwWrongLength);
    if (data == nullptr) return Failed(kResultBadArgument);
    // Malformed data is refused before the old PIN is judged: it costs no try.
    if (data[kVerifyLength] != kChangeSeparator) return Sw(kSwWrongData);
    uint16_t why = 0;
    UserPinRecord *record = CurrentUserPin(c, why);
    if (record == nullptr) return Sw(why);
    const uint16_t verdict = CheckUserPin(c, *record, data);
    if (verdict != kSwOk) return Sw(verdict);
    // The new value with every try, in one change.
    UserPinRecord changed = Restored(*record);
    std::memcpy(changed.value.data(), data + kVerifyLength + 1, changed.value.size());
    const uint16_t kept = KeepRightProof(c, SecretChange(c, changed));
    Wipe(changed.value.data(), changed.value.size());
    return Sw(kept);
  });
}

int32_t QK_VENDOR_API CosGetChallenge(CardHandle h, int32_t length, uint8_t *challenge, StatusWord *sw) {
  LogEntry log(VT_OP_COS_GET_CHALLENGE, HandleValue(h));
  log.Arg(length);
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    if (length != kChallengeLength) return Sw(kSwWrongLength);
    if (challenge == nullptr) return Failed(kResultBadArgument);
    Challenge fresh;
    if (!RandomBytes(fresh.bytes.data(), fresh.bytes.size())) return Sw(kSwNoPreciseDiagnosis);
    fresh.present = true;
    std::memcpy(challenge, fresh.bytes.data(), fresh.bytes.size());
    c.handle.security.challenge = fresh;  // for the next command on this handle
    c.log.Response(challenge, fresh.bytes.size());
    return Sw(kSwOk);
  });
}
