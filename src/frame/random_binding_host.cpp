// System randomness on the host: getrandom(2).
#include <sys/random.h>

#include "frame/session_values.h"

namespace qk::random_binding {

void Fill(uint8_t *out, int length) {
  int done = 0;
  while (done < length) {
    const ssize_t got = getrandom(out + done, static_cast<size_t>(length - done), 0);
    if (got <= 0) break;
    done += static_cast<int>(got);
  }
}

}  // namespace qk::random_binding
