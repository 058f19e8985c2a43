/*
 * Gets a PIN from the first source the command line names for its role, tried in the order
 * environment variable, file descriptor, terminal. A named source that fails ends the read with a
 * message and does not fall through to the next, so a script is not left waiting at a prompt.
 */
#include "pin_input.h"

#include <cstdio>
#include <cstdlib>

#include "terminal_input.h"

namespace qkey {

bool ReadPin(const Args &args, const std::string &role, const char *prompt, std::string *pin) {
  if (args.Has(role + "-env")) {
    const std::string name = args.Get(role + "-env");
    const char *value = std::getenv(name.c_str());
    if (value == nullptr) {
      std::fprintf(stderr, "qkey: the environment variable %s (for --%s-env) is not set\n", name.c_str(),
                   role.c_str());
      return false;
    }
    *pin = value;
    // A variable that is set but empty still counts as read.
    return true;
  }
  if (args.Has(role + "-fd")) {
    uint32_t fd = 0;
    if (!ParseNumber(args.Get(role + "-fd"), &fd) || !tool_input::ReadLineFromFd(static_cast<int>(fd), pin)) {
      std::fprintf(stderr, "qkey: no PIN could be read from --%s-fd %s\n", role.c_str(),
                   args.Get(role + "-fd").c_str());
      return false;
    }
    return true;
  }
  if (!tool_input::ReadQuietly(prompt, pin)) {
    std::fprintf(stderr, "qkey: no %s was entered\n", role.c_str());
    return false;
  }
  return true;
}

void WipePin(std::string *pin) { tool_input::WipeText(pin); }

}  // namespace qkey
