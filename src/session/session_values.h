// The process-wide PIN session values: which PINs were proven in this
// process, and their texts for proving them again after each card reset.
// They are not tied to a token. The cached texts are never held in the clear:
// each is kept masked under a random key made for this process, and unmasked
// only into a caller's buffer for the moment it is needed.
//
// Any thread may call these at any time (the exports run on the callers'
// threads, and the reader change watch invites its callback to call the
// library): every function here is one step under one short lock, never held
// across a card command. Where a flag and its text belong together, one
// function reads or writes both, so no thread sees a flag with another
// thread's half-written text.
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

// Stores a PIN text (at most kMaxPinLength bytes are kept) in the cache; the
// flag stays as it is.
void CachePin(PinKind kind, const char *text);
// Caches the text of a PIN the card has just accepted and sets its flag.
void RecordProvenPin(PinKind kind, const char *text);

// Unmasks the cached text into out; the caller wipes out when done.
void LoadCachedPin(PinKind kind, char (&out)[kCachedPinSize]);
// For presenting a proven PIN again: false when its flag is 0 (out is then
// empty), else the cached text, both read in one step.
bool LoadProvenPin(PinKind kind, char (&out)[kCachedPinSize]);

// Forgets a PIN: flag 0 and cached text wiped.
void ForgetPin(PinKind kind);
// Forgets a PIN that the card has just refused, unless another thread has
// meanwhile cached another text (whose proof then stands).
void ForgetPinIfCached(PinKind kind, const char (&refused)[kCachedPinSize]);

// All four values, as TK_DisconnectDev does.
void ClearSessionValues();
// The same at library unload, when no other call can be running (a thread
// that the system ended at process exit may have left the lock taken).
void ClearSessionValuesAtDetach();

}  // namespace qk

#endif
