#include "pin_options.h"

namespace qkey {

bool ReadPin(const Args &args, const std::string &role, const char *prompt, std::string *pin) {
  tool_input::PinRequest request = tool_input::RequestFor(args, "qkey", role, prompt);
  uint32_t fd = 0;
  // A number too large for a descriptor turns negative here: it names none.
  if (request.fromFd && ParseNumber(request.fdText, &fd)) request.fd = static_cast<int>(fd);
  return tool_input::ReadPin(request, pin);
}

}  // namespace qkey
