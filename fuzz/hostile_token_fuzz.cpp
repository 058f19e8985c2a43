// libFuzzer: sessions of exported calls against a token whose every answer
// comes from the input (support/hostile_session.h says which properties are
// checked after each call). A broken property aborts: a finding.
#include <cstddef>
#include <cstdint>

#include "support/hostile_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  hostile::RunInput(data, size);
  return 0;
}
