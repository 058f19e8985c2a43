// The process-wide PIN session values: which PINs were proven in this
// process, and their texts for proving them again after each card reset.
// They are not tied to a token. The cached texts are never held in the clear:
// each is kept masked under a random key made for this process, and unmasked
// only into a caller's buffer for the moment it is needed.
#ifndef QK_SESSION_SESSION_VALUES_H
#define QK_SESSION_SESSION_VALUES_H

#include <cstdint>

namespace qk {

constexpr int kCachedPinSize = 20;  // a PIN text of at most 16 bytes and its NUL
constexpr int kMaxPinLength = 16;

enum class PinKind { kUser, kSo };

// The flags UserPinVerified and SoPinVerified.
bool PinVerified(PinKind kind);
void SetPinVerified(PinKind kind, bool verified);

// Stores a PIN text (at most kMaxPinLength bytes are kept) in the cache.
void CachePin(PinKind kind, const char *text);
// Unmasks the cached text into out; the caller wipes out when done.
void LoadCachedPin(PinKind kind, char (&out)[kCachedPinSize]);
// Wipes the cached text.
void ClearCachedPin(PinKind kind);

// Forgets a PIN: flag 0 and cached text wiped.
inline void ForgetPin(PinKind kind) {
  SetPinVerified(kind, false);
  ClearCachedPin(kind);
}

// All four values, as TK_DisconnectDev and library unload do.
void ClearSessionValues();

}  // namespace qk

#endif
