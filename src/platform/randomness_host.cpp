// System randomness on the host: getrandom(2).
#include <sys/random.h>

#include "platform/binding.h"
#include "platform/randomness.h"

namespace qk {
namespace {

void Fill(uint8_t *out, int length) {
  int done = 0;
  while (done < length) {
    // getrandom may deliver fewer bytes than asked, so each pass requests only the remainder: if
    // 256 of 300 arrive first, the next call asks for 44 at out + 256.
    const ssize_t got = getrandom(out + done, static_cast<size_t>(length - done), 0);
    if (got <= 0) break;
    done += static_cast<int>(got);
  }
}

const RandomnessLibrary kGetrandom = {Fill};
HostBinding<RandomnessLibrary> g_binding{kGetrandom};

}  // namespace

const RandomnessLibrary &Randomness() { return g_binding.get(); }

void HostReplaceRandomness(const RandomnessLibrary *library) { g_binding.Replace(library); }

}  // namespace qk
