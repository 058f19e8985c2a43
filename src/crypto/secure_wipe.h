// A wipe that the compiler cannot remove, for PIN texts, derived PINs, keys,
// key schedules and every buffer that carried one of them.
#ifndef QK_CRYPTO_SECURE_WIPE_H
#define QK_CRYPTO_SECURE_WIPE_H

#include <cstddef>
#include <cstring>

namespace qk {

inline void SecureWipe(void *data, std::size_t length) {
#if defined(__GNUC__)
  std::memset(data, 0, length);
  // The barrier tells the optimiser that the wiped memory is read afterwards,
  // so the memset stays even for a buffer that is about to go out of scope.
  __asm__ __volatile__("" : : "r"(data) : "memory");
#else
  volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
  while (length--) *p++ = 0;
#endif
}

template <typename T, std::size_t N>
inline void SecureWipe(T (&array)[N]) {
  SecureWipe(array, sizeof(array));
}

}  // namespace qk

#endif
