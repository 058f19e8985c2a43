// PIN texts as the exported functions receive them: NUL-terminated bytes,
// any values, measured without reading further than needed.
#ifndef QK_PIN_PIN_TEXT_H
#define QK_PIN_PIN_TEXT_H

#include <cstdint>

namespace qk {

// The byte length of text, counted up to 17 at most (anything longer is too
// long for every PIN); -1 for a null text.
int32_t PinTextLength(const char *text);

// User PINs have 2 to 16 bytes, SO PINs 1 to 16; a null text fits neither.
bool IsUserPinLength(const char *text);
bool IsSoPinLength(const char *text);

}  // namespace qk

#endif
