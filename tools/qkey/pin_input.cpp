#include "pin_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace qkey {
namespace {

bool ReadLineFromFd(int fd, std::string *line) {
  line->clear();
  char c = 0;
  for (;;) {
#if defined(_WIN32)
    const int got = _read(fd, &c, 1);
#else
    const ssize_t got = read(fd, &c, 1);
#endif
    if (got <= 0) return !line->empty();
    if (c == '\n') return true;
    if (c != '\r') line->push_back(c);
    if (line->size() > 64) return false;  // no PIN is that long
  }
}

bool ReadFromTerminal(const char *prompt, std::string *pin) {
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
#if defined(_WIN32)
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  if (console) SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
  const bool ok = ReadLineFromFd(0, pin);
  if (console) SetConsoleMode(in, mode);
#else
  termios saved{};
  const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = ReadLineFromFd(STDIN_FILENO, pin);
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
  std::fprintf(stderr, "\n");
  return ok;
}

}  // namespace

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
    return true;
  }
  if (args.Has(role + "-fd")) {
    uint32_t fd = 0;
    if (!ParseNumber(args.Get(role + "-fd"), &fd) || !ReadLineFromFd(static_cast<int>(fd), pin)) {
      std::fprintf(stderr, "qkey: no PIN could be read from --%s-fd %s\n", role.c_str(),
                   args.Get(role + "-fd").c_str());
      return false;
    }
    return true;
  }
  if (!ReadFromTerminal(prompt, pin)) {
    std::fprintf(stderr, "qkey: no %s was entered\n", role.c_str());
    return false;
  }
  return true;
}

void WipePin(std::string *pin) {
  volatile char *p = &(*pin)[0];
  for (size_t i = 0; i < pin->size(); ++i) p[i] = 0;
  pin->clear();
}

}  // namespace qkey
