// VERIFY, CHANGE REFERENCE DATA and GET CHALLENGE. The card does not model
// its PIN commands yet: they check the handle and answer 6D00, as a card
// without them would. The PIN and SO key records they will work on are
// already part of every application DF's image.
#include "card_session.h"

using namespace vt;

namespace {

Answer NotModelled(CommandContext &) { return Sw(kSwInsNotSupported); }

}  // namespace

int32_t QK_VENDOR_API CosVerifyPin(CardHandle h, int32_t pinReference, int32_t length, const uint8_t *pin,
                                   StatusWord *sw) {
  LogEntry log(VT_OP_COS_VERIFY_PIN, HandleValue(h));
  log.Arg(pinReference).Arg(length);
  if (length > 0 && length <= 16) log.Data(pin, static_cast<size_t>(length));
  return RunCardCommand(log, h, Reports::kStatusWord, sw, NotModelled);
}

int32_t QK_VENDOR_API CosChangePin(CardHandle h, int32_t pinReference, int32_t length, const uint8_t *data,
                                   StatusWord *sw) {
  LogEntry log(VT_OP_COS_CHANGE_PIN, HandleValue(h));
  log.Arg(pinReference).Arg(length);
  if (length > 0 && length <= 32) log.Data(data, static_cast<size_t>(length));
  return RunCardCommand(log, h, Reports::kStatusWord, sw, NotModelled);
}

int32_t QK_VENDOR_API CosGetChallenge(CardHandle h, int32_t length, uint8_t *challenge, StatusWord *sw) {
  LogEntry log(VT_OP_COS_GET_CHALLENGE, HandleValue(h));
  log.Arg(length);
  (void)challenge;
  return RunCardCommand(log, h, Reports::kStatusWord, sw, NotModelled);
}
