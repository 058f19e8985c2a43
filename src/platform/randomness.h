// The seam to the system's randomness: RtlGenRandom (advapi32) on Windows,
// getrandom(2) on the host.
#ifndef QK_PLATFORM_RANDOMNESS_H
#define QK_PLATFORM_RANDOMNESS_H

#include <cstdint>

namespace qk {

struct RandomnessLibrary {
  // Fills out with length random bytes.
  void (*Fill)(uint8_t *out, int length);
};

// The binding in use.
const RandomnessLibrary &Randomness();

#if !defined(_WIN32)
// Host build only: puts another source in place, or the host's back with
// null.
void HostReplaceRandomness(const RandomnessLibrary *library);
#endif

}  // namespace qk

#endif
