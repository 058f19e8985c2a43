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

namespace tool_input {

namespace {

constexpr size_t kLineMax = 64;  // no PIN is that long

// One line, byte by byte, so that two PINs can come from the same
// descriptor. False at end of input with nothing read, or for a line longer
// than any PIN.
bool ReadLineFromFd(int fd, std::string *line) {
  line->clear();
  for (;;) {
    char c = 0;
#if defined(_WIN32)
    const int got = _read(fd, &c, 1);
#else
    const ssize_t got = read(fd, &c, 1);
#endif
    if (got <= 0) return !line->empty();
    if (c == '\n') return true;
    if (c != '\r') line->push_back(c);
    if (line->size() > kLineMax) return false;
  }
}

// Prints prompt on stderr and reads one line from standard input with the
// terminal's echo off (when it is a terminal).
bool ReadQuietly(const char *prompt, std::string *line) {
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
#if defined(_WIN32)
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  if (console) SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  const bool ok = ReadLineFromFd(0, line);
  if (console) SetConsoleMode(in, mode);
#else
  termios saved{};
  const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = ReadLineFromFd(STDIN_FILENO, line);
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
  std::fprintf(stderr, "\n");
  return ok;
}

bool FromTerminal(const PinRequest &r, std::string *pin) {
  if (!ReadQuietly(r.prompt, pin)) {
    std::fprintf(stderr, "%s: no %s was entered\n", r.tool, r.role.c_str());
    return false;
  }
  if (!r.confirm) return true;
  std::string again;
  const bool ok = ReadQuietly("again: ", &again);
  const bool same = ok && *pin == again;
  WipePin(&again);
  if (!ok) std::fprintf(stderr, "%s: no %s was entered\n", r.tool, r.role.c_str());
  if (ok && !same) std::fprintf(stderr, "%s: the two %ss differ\n", r.tool, r.role.c_str());
  return same;
}

}  // namespace

bool ReadPin(const PinRequest &r, std::string *pin) {
  if (r.fromEnv) {
    const char *value = std::getenv(r.envName.c_str());
    if (value == nullptr) {
      std::fprintf(stderr, "%s: the environment variable %s (for --%s-env) is not set\n", r.tool, r.envName.c_str(),
                   r.role.c_str());
      return false;
    }
    *pin = value;
    return true;
  }
  if (r.fromFd) {
    if (r.fd < 0 || !ReadLineFromFd(r.fd, pin)) {
      std::fprintf(stderr, "%s: no PIN could be read from --%s-fd %s\n", r.tool, r.role.c_str(), r.fdText.c_str());
      return false;
    }
    return true;
  }
  return FromTerminal(r, pin);
}

void WipePin(std::string *pin) {
  volatile char *p = pin->empty() ? nullptr : &(*pin)[0];
  for (size_t i = 0; i < pin->size(); ++i) p[i] = 0;
  pin->clear();
}

}  // namespace tool_input
