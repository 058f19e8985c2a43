// Feeds arbitrary bytes to the token image parser: it must refuse or accept
// without touching memory it does not own, and whatever it accepts must
// write back to a text that parses to the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/image_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  vt::TokenImage image;
  if (!vt::ParseImage(text, image)) return 0;
  vt::TokenImage again;
  if (!vt::ParseImage(vt::SerializeImage(image), again) || !(again == image)) std::abort();
  return 0;
}
