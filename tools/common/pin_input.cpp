#include "pin_input.h"

#include <csignal>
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

#if defined(_WIN32)

// The console's mode while the echo is off, for the interrupt handler.
HANDLE g_console = nullptr;
DWORD g_consoleMode = 0;

BOOL WINAPI RestoreConsoleOnInterrupt(DWORD) {
  SetConsoleMode(g_console, g_consoleMode);
  return FALSE;  // and on to the default handler, which ends the process
}

// Echo off while it lives, and back on at the end of the reading or at an
// interrupt.
class QuietTerminal {
 public:
  QuietTerminal() {
    g_console = GetStdHandle(STD_INPUT_HANDLE);
    console_ = GetConsoleMode(g_console, &g_consoleMode) != 0;
    if (!console_) return;
    SetConsoleCtrlHandler(RestoreConsoleOnInterrupt, TRUE);
    SetConsoleMode(g_console, g_consoleMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~QuietTerminal() {
    if (!console_) return;
    SetConsoleMode(g_console, g_consoleMode);
    SetConsoleCtrlHandler(RestoreConsoleOnInterrupt, FALSE);
  }

 private:
  bool console_ = false;
};

#else

// The terminal's settings before the echo went off, for the signal handler.
termios g_saved{};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Restores the echo, then lets the signal do what it would have done: the
// handler was installed to run once (SA_RESETHAND), so the signal raised
// again takes its default action when the handler returns.
void RestoreTerminalOnSignal(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  const char newline = '\n';
  if (write(STDERR_FILENO, &newline, 1) < 0) {
    // nothing more can be done inside a signal handler
  }
  raise(signal);
}

class QuietTerminal {
 public:
  QuietTerminal() {
    tty_ = tcgetattr(STDIN_FILENO, &g_saved) == 0;
    if (!tty_) return;
    struct sigaction restore{};
    restore.sa_handler = RestoreTerminalOnSignal;
    sigemptyset(&restore.sa_mask);
    restore.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < kSignalCount; ++i) {
      sigaction(kSignals[i], &restore, &previous_[i]);
      // A signal the caller ignores (nohup) stays ignored.
      if (previous_[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &previous_[i], nullptr);
    }
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~QuietTerminal() {
    if (!tty_) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }

 private:
  static constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
  bool tty_ = false;
  struct sigaction previous_[kSignalCount]{};
};

#endif

// Prints prompt on stderr and reads one line from standard input with the
// terminal's echo off (when it is a terminal).
bool ReadQuietly(const char *prompt, std::string *line) {
  bool ok = false;
  {
    // The echo goes off before the prompt shows: what is typed as soon as
    // the prompt appears is never echoed.
    QuietTerminal quiet;
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    ok = ReadLineFromFd(0, line);
  }
  std::fprintf(stderr, "\n");
  return ok;
}

bool FromTerminal(const PinRequest &r, std::string *pin) {
  if (!ReadQuietly(r.prompt, pin)) {
    std::fprintf(stderr, "%s: no %s was entered\n", r.tool, r.label);
    return false;
  }
  if (!r.confirm) return true;
  std::string again;
  const std::string prompt = std::string(r.label) + " again: ";
  const bool ok = ReadQuietly(prompt.c_str(), &again);
  const bool same = ok && *pin == again;
  WipePin(&again);
  if (!ok) std::fprintf(stderr, "%s: the %s was not entered a second time\n", r.tool, r.label);
  if (ok && !same) std::fprintf(stderr, "%s: the two entries of the %s differ\n", r.tool, r.label);
  return same;
}

bool ReadFromSource(const PinRequest &r, std::string *pin) {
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
      std::fprintf(stderr, "%s: no %s could be read from --%s-fd %s\n", r.tool, r.label, r.role.c_str(),
                   r.fdText.c_str());
      return false;
    }
    return true;
  }
  return FromTerminal(r, pin);
}

}  // namespace

bool ReadPin(const PinRequest &r, std::string *pin) {
  const bool ok = ReadFromSource(r, pin);
  if (!ok) WipePin(pin);  // a line cut off or not confirmed is no PIN
  return ok;
}

void WarnIfLongUserPin(const char *tool, const char *label, const std::string &pin) {
  constexpr size_t kCounted = 8;
  if (pin.size() <= kCounted) return;
  std::fprintf(stderr,
               "%s: warning: the %s has %u characters, but only the first %u count: any PIN that starts with the "
               "same %u characters verifies\n",
               tool, label, static_cast<unsigned>(pin.size()), static_cast<unsigned>(kCounted),
               static_cast<unsigned>(kCounted));
}

void WipePin(std::string *pin) {
  volatile char *p = pin->empty() ? nullptr : &(*pin)[0];
  for (size_t i = 0; i < pin->size(); ++i) p[i] = 0;
  pin->clear();
}

}  // namespace tool_input
