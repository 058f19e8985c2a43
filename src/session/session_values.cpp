#include "session/session_values.h"

#include <initializer_list>
#include <mutex>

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

// The one lock of the session values; every function below holds it for a
// few copies of 20 bytes at most.
std::mutex g_lock;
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

void Store(MaskedPin &pin, const char *text) {
  EnsureKey(pin);
  char clear[kCachedPinSize] = {};
  if (text != nullptr) {
    for (int i = 0; i < kMaxPinLength && text[i] != '\0'; ++i) clear[i] = text[i];
  }
  for (int i = 0; i < kCachedPinSize; ++i) pin.masked[i] = static_cast<uint8_t>(clear[i]) ^ pin.key[i];
  SecureWipe(clear);
}

void Unmask(MaskedPin &pin, char (&out)[kCachedPinSize]) {
  EnsureKey(pin);
  for (int i = 0; i < kCachedPinSize; ++i) out[i] = static_cast<char>(pin.masked[i] ^ pin.key[i]);
  out[kCachedPinSize - 1] = '\0';
}

void Wipe(MaskedPin &pin) {
  if (!pin.keyMade) return;
  for (int i = 0; i < kCachedPinSize; ++i) pin.masked[i] = pin.key[i];
}

// The cached text equals text, compared without unmasking into a buffer.
bool Holds(const MaskedPin &pin, const char (&text)[kCachedPinSize]) {
  if (!pin.keyMade) return text[0] == '\0';
  uint8_t differ = 0;
  for (int i = 0; i < kCachedPinSize - 1; ++i)
    differ |= static_cast<uint8_t>((pin.masked[i] ^ pin.key[i]) ^ static_cast<uint8_t>(text[i]));
  return differ == 0;
}

}  // namespace

bool PinVerified(PinKind kind) {
  std::lock_guard<std::mutex> lock(g_lock);
  return Slot(kind).verified != 0;
}

void SetPinVerified(PinKind kind, bool verified) {
  std::lock_guard<std::mutex> lock(g_lock);
  Slot(kind).verified = verified ? 1 : 0;
}

void CachePin(PinKind kind, const char *text) {
  std::lock_guard<std::mutex> lock(g_lock);
  Store(Slot(kind), text);
}

void RecordProvenPin(PinKind kind, const char *text) {
  std::lock_guard<std::mutex> lock(g_lock);
  MaskedPin &pin = Slot(kind);
  Store(pin, text);
  pin.verified = 1;
}

void LoadCachedPin(PinKind kind, char (&out)[kCachedPinSize]) {
  std::lock_guard<std::mutex> lock(g_lock);
  Unmask(Slot(kind), out);
}

bool LoadProvenPin(PinKind kind, char (&out)[kCachedPinSize]) {
  std::lock_guard<std::mutex> lock(g_lock);
  MaskedPin &pin = Slot(kind);
  if (pin.verified == 0) {
    for (char &c : out) c = '\0';
    return false;
  }
  Unmask(pin, out);
  return true;
}

void ForgetPin(PinKind kind) {
  std::lock_guard<std::mutex> lock(g_lock);
  MaskedPin &pin = Slot(kind);
  pin.verified = 0;
  Wipe(pin);
}

void ForgetPinIfCached(PinKind kind, const char (&refused)[kCachedPinSize]) {
  std::lock_guard<std::mutex> lock(g_lock);
  MaskedPin &pin = Slot(kind);
  if (!Holds(pin, refused)) return;
  pin.verified = 0;
  Wipe(pin);
}

namespace {

void WipeAll() {
  for (MaskedPin *pin : {&g_user, &g_so}) {
    pin->verified = 0;
    SecureWipe(pin->masked);
    SecureWipe(pin->key);
    pin->keyMade = false;
  }
}

}  // namespace

void ClearSessionValues() {
  std::lock_guard<std::mutex> lock(g_lock);
  WipeAll();
}

void ClearSessionValuesAtDetach() {
  // Nothing else runs in the library at detach. At process exit, though, the
  // system may have ended a thread while it held the lock, so the lock is
  // not waited for: the values are wiped all the same.
  std::unique_lock<std::mutex> lock(g_lock, std::try_to_lock);
  WipeAll();
}

}  // namespace qk
