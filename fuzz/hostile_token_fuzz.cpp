// libFuzzer: the hostile card's script is the fuzz input; every operation
// that reads from the token runs against it.
#include <cstddef>
#include <cstdint>

#include "support/hostile_card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  hostile::Install(data, size);
  hostile::RunAllOperations();
  hostile::Uninstall();
  return 0;
}
