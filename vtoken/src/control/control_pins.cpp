// The control interface's PIN calls: personalise AD01, set an application
// DF's user PIN and SO key from texts, and read or move their tries counters.
#include <cstring>

#include "content/applications.h"
#include "common/bytes.h"
#include "control/control_access.h"
#include "content/default_token.h"
#include "content/pin_secrets.h"
#include "vtoken_layout.h"

using namespace vt;

namespace {

bool ValidWhich(int which) { return which == VT_PIN_USER || which == VT_PIN_SO; }

// Runs fn(tries left, max tries) on the counter of one record of a DF; the
// image is stored when fn returns VT_OK.
template <typename Fn>
int WithTries(int slot, const char *dfPath, int which, bool changes, Fn &&fn) {
  if (!ValidWhich(which)) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, changes, [&](FileNode &df) {
    if (which == VT_PIN_USER) return df.userPin ? fn(df, df.userPin->triesLeft, df.userPin->maxTries) : VT_ERR_NO_RECORD;
    return df.soKey ? fn(df, df.soKey->triesLeft, df.soKey->maxTries) : VT_ERR_NO_RECORD;
  });
}

bool PinLengthOk(const char *pin, size_t min) {
  if (pin == nullptr) return false;
  size_t n = std::strlen(pin);
  return n >= min && n <= 16;
}

}  // namespace

int VT_API VtPersonalise(int slot, const char *userPin, const char *soPin) {
  if (!PinLengthOk(userPin, 2) || !PinLengthOk(soPin, 1)) return VT_ERR_ARGUMENT;
  return WithDf(slot, layout::ApplicationPath(0).c_str(), true, [&](FileNode &df) { return SetPins(df, userPin, soPin) ? VT_OK : VT_ERR_IO; });
}

int VT_API VtSetPinText(int slot, const char *dfPath, int which, const char *pin) {
  if (!ValidWhich(which) || pin == nullptr) return VT_ERR_ARGUMENT;
  const size_t length = std::strlen(pin);
  if (length < (which == VT_PIN_USER ? 2u : 1u) || length > 16) return VT_ERR_ARGUMENT;
  const uint8_t *text = reinterpret_cast<const uint8_t *>(pin);
  return WithDf(slot, dfPath, true, [&](FileNode &df) {
    bool ok = false;
    if (which == VT_PIN_USER) {
      UserPinRecord r;
      r.maxTries = df.userPin ? df.userPin->maxTries : kDefaultMaxTries;
      r.triesLeft = r.maxTries;
      ok = DeriveUserPinValue(text, length, r.value);
      if (ok) df.userPin = r;
      Wipe(r.value.data(), r.value.size());
    } else {
      SoKeyRecord r;
      r.maxTries = df.soKey ? df.soKey->maxTries : kDefaultMaxTries;
      r.triesLeft = r.maxTries;
      ok = SoKeyFromPin(text, length, r.value);
      if (ok) df.soKey = r;
      Wipe(r.value.data(), r.value.size());
    }
    return ok ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtSetPinMaxTries(int slot, const char *dfPath, int which, int maxTries) {
  if (maxTries < 1 || maxTries > kMaxTries) return VT_ERR_ARGUMENT;
  return WithTries(slot, dfPath, which, true, [&](FileNode &df, uint8_t &left, uint8_t &max) {
    max = static_cast<uint8_t>(maxTries);
    left = max;
    SetRetryLimit(df, which == VT_PIN_SO, max);
    return VT_OK;
  });
}

int VT_API VtGetPinTries(int slot, const char *dfPath, int which, int *triesLeft, int *maxTries) {
  return WithTries(slot, dfPath, which, false, [&](FileNode &, uint8_t &left, uint8_t &max) {
    if (triesLeft != nullptr) *triesLeft = left;
    if (maxTries != nullptr) *maxTries = max;
    return VT_OK;
  });
}

int VT_API VtBlockPin(int slot, const char *dfPath, int which) {
  return WithTries(slot, dfPath, which, true, [&](FileNode &, uint8_t &left, uint8_t &) {
    left = 0;
    return VT_OK;
  });
}

int VT_API VtUnblockPin(int slot, const char *dfPath, int which) {
  return WithTries(slot, dfPath, which, true, [&](FileNode &, uint8_t &left, uint8_t &max) {
    left = max;
    return VT_OK;
  });
}
