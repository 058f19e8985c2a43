#include "pin_input.h"

#include <cstdio>
#include <cstdlib>

#include "terminal_input.h"

namespace vtool {

namespace {

using tool_input::ReadLineFromFd;

bool ReadLine(int fd, std::string &line) { return ReadLineFromFd(fd, &line); }
bool ReadQuietly(const char *prompt, std::string &line) { return tool_input::ReadQuietly(prompt, &line); }

bool FromTerminal(const std::string &role, const char *prompt, std::string &pin) {
  std::string again;
  bool ok = ReadQuietly(prompt, pin) && ReadQuietly("again: ", again);
  // Nothing is echoed, so a typing error would go unseen: the PIN is asked twice.
  bool same = ok && pin == again;
  WipePin(again);
  if (!ok) std::fprintf(stderr, "vtoken: no %s was entered\n", role.c_str());
  if (ok && !same) std::fprintf(stderr, "vtoken: the two %ss differ\n", role.c_str());
  return ok && same;
}

}  // namespace

bool ReadPin(const Args &args, const std::string &role, const char *prompt, std::string &pin) {
  if (args.Has(role + "-env")) {
    const std::string name = args.Get(role + "-env");
    const char *value = std::getenv(name.c_str());
    if (value == nullptr) {
      std::fprintf(stderr, "vtoken: the environment variable %s (for --%s-env) is not set\n", name.c_str(),
                   role.c_str());
      return false;
    }
    pin = value;
    return true;
  }
  if (args.Has(role + "-fd")) {
    uint32_t fd = 0;
    if (!ParseNumber(args.Get(role + "-fd"), 0, 1023, fd) || !ReadLine(static_cast<int>(fd), pin)) {
      std::fprintf(stderr, "vtoken: no PIN could be read from --%s-fd %s\n", role.c_str(),
                   args.Get(role + "-fd").c_str());
      return false;
    }
    return true;
  }
  return FromTerminal(role, prompt, pin);
}

void WipePin(std::string &pin) { tool_input::WipeText(&pin); }

}  // namespace vtool
