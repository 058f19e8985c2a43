/*
 * Measures PIN texts with a bounded scan, on which both range checks rest.
 */
#include "pin/pin_text.h"

namespace qk {

int32_t PinTextLength(const char *text) {
  if (text == nullptr) return -1;
  int32_t n = 0;
  while (n <= 16 && text[n] != '\0') ++n;
  return n;
}

bool IsUserPinLength(const char *text) {
  const int32_t n = PinTextLength(text);
  // Null arrives as -1 and fails the lower bound.
  return n >= 2 && n <= 16;
}

bool IsSoPinLength(const char *text) {
  const int32_t n = PinTextLength(text);
  return n >= 1 && n <= 16;
}

}  // namespace qk
