#include "session/session_values.h"

#include <initializer_list>

#include "crypto/secure_wipe.h"
#include "platform/randomness.h"

namespace qk {
namespace {

struct MaskedPin {
  int32_t verified = 0;
  uint8_t masked[kCachedPinSize] = {};
  uint8_t key[kCachedPinSize] = {};
  bool keyMade = false;
};

MaskedPin g_user;
MaskedPin g_so;

MaskedPin &Slot(PinKind kind) { return kind == PinKind::kUser ? g_user : g_so; }

void EnsureKey(MaskedPin &pin) {
  if (pin.keyMade) return;
  Randomness().Fill(pin.key, kCachedPinSize);
  pin.keyMade = true;
  // An all-zero cache means an empty text, whatever the key.
  for (int i = 0; i < kCachedPinSize; ++i) pin.masked[i] = pin.key[i];
}

}  // namespace

bool PinVerified(PinKind kind) { return Slot(kind).verified != 0; }

void SetPinVerified(PinKind kind, bool verified) { Slot(kind).verified = verified ? 1 : 0; }

void CachePin(PinKind kind, const char *text) {
  MaskedPin &pin = Slot(kind);
  EnsureKey(pin);
  char clear[kCachedPinSize] = {};
  if (text != nullptr) {
    for (int i = 0; i < kMaxPinLength && text[i] != '\0'; ++i) clear[i] = text[i];
  }
  for (int i = 0; i < kCachedPinSize; ++i) pin.masked[i] = static_cast<uint8_t>(clear[i]) ^ pin.key[i];
  SecureWipe(clear);
}

void LoadCachedPin(PinKind kind, char (&out)[kCachedPinSize]) {
  MaskedPin &pin = Slot(kind);
  EnsureKey(pin);
  for (int i = 0; i < kCachedPinSize; ++i) out[i] = static_cast<char>(pin.masked[i] ^ pin.key[i]);
  out[kCachedPinSize - 1] = '\0';
}

void ClearCachedPin(PinKind kind) {
  MaskedPin &pin = Slot(kind);
  if (!pin.keyMade) return;
  for (int i = 0; i < kCachedPinSize; ++i) pin.masked[i] = pin.key[i];
}

void ClearSessionValues() {
  for (MaskedPin *pin : {&g_user, &g_so}) {
    pin->verified = 0;
    SecureWipe(pin->masked);
    SecureWipe(pin->key);
    pin->keyMade = false;
  }
}

}  // namespace qk
