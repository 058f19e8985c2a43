// A wipe that the compiler cannot remove, for PIN texts, derived PINs, keys,
// key schedules and every buffer that carried one of them.
#ifndef QK_CRYPTO_SECURE_WIPE_H
#define QK_CRYPTO_SECURE_WIPE_H

#include <cstddef>

namespace qk {

inline void SecureWipe(void *data, std::size_t length) {
  volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
  while (length--) *p++ = 0;
#if defined(__GNUC__)
  // Tell the optimiser the wiped memory is observed, so the stores stay.
  __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}

template <typename T, std::size_t N>
inline void SecureWipe(T (&array)[N]) {
  SecureWipe(array, sizeof(array));
}

}  // namespace qk

#endif
