#include "pin_input.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace vtool {

namespace {

constexpr size_t kLineMax = 64;  // no PIN is that long

// One line, byte by byte, so that two PINs can come from the same descriptor.
bool ReadLine(int fd, std::string &line) {
  line.clear();
  for (;;) {
    char c = 0;
#if defined(_WIN32)
    const int got = _read(fd, &c, 1);
#else
    const ssize_t got = read(fd, &c, 1);
#endif
    if (got <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line.push_back(c);
    if (line.size() > kLineMax) return false;
  }
}

bool ReadQuietly(const char *prompt, std::string &line) {
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
#if defined(_WIN32)
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  if (console) SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  const bool ok = ReadLine(0, line);
  if (console) SetConsoleMode(in, mode);
#else
  termios saved{};
  const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = ReadLine(STDIN_FILENO, line);
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
  std::fprintf(stderr, "\n");
  return ok;
}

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

void WipePin(std::string &pin) {
  volatile char *p = pin.empty() ? nullptr : &pin[0];
  for (size_t i = 0; i < pin.size(); ++i) p[i] = 0;
  pin.clear();
}

}  // namespace vtool
