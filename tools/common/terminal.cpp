#include "terminal.h"

#include "user_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace tool_term {

#if defined(_WIN32)

namespace {

constexpr DWORD kWineConsoleSettles = 100;  // ms; 20 are enough on an idle machine

// The console's input mode while a quiet reading runs, for the interrupt
// handler.
HANDLE g_quietInput = nullptr;
DWORD g_inputMode = 0;

BOOL WINAPI RestoreConsoleOnInterrupt(DWORD) {
  SetConsoleMode(g_quietInput, g_inputMode);
  return FALSE;  // and on to the default handler, which ends the process
}

HANDLE OpenConsole(const wchar_t *name) {
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && GetConsoleMode(h, &mode) != 0;
}

// A line typed at the console, in the ANSI code page (as the environment
// gives the tools their texts).
std::string AnsiOf(const std::wstring &text) {
  if (text.empty()) return "";
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

void Wipe(std::wstring *text) {
  volatile wchar_t *p = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->clear();
}

}  // namespace

Terminal::~Terminal() {
  if (input_ != nullptr) CloseHandle(static_cast<HANDLE>(input_));
  if (output_ != nullptr) CloseHandle(static_cast<HANDLE>(output_));
}

bool Terminal::Open() {
  if (IsOpen()) return true;
  if (tool_text::UnderWine() && !IsConsole(GetStdHandle(STD_INPUT_HANDLE))) return false;
  HANDLE in = OpenConsole(L"CONIN$");
  HANDLE out = in != nullptr ? OpenConsole(L"CONOUT$") : nullptr;
  if (!IsConsole(in) || out == nullptr) {
    if (in != nullptr) CloseHandle(in);
    if (out != nullptr) CloseHandle(out);
    return false;
  }
  input_ = in;
  output_ = out;
  return true;
}

bool Terminal::IsOpen() const { return input_ != nullptr; }

void Terminal::Write(const std::string &text) {
  if (output_ == nullptr || text.empty()) return;
  const std::wstring wide = tool_text::WideOf(text);
  DWORD written = 0;
  WriteConsoleW(static_cast<HANDLE>(output_), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

bool Terminal::ReadLine(const char *prompt, bool quiet, size_t longest, std::string *line) {
  line->clear();
  if (!IsOpen()) return false;
  HANDLE in = static_cast<HANDLE>(input_);
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  if (quiet) {
    // The echo goes off before the prompt shows: what is typed as soon as
    // the prompt appears is never echoed.
    g_quietInput = in;
    g_inputMode = mode;
    SetConsoleCtrlHandler(RestoreConsoleOnInterrupt, TRUE);
    SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  }
  // Wine's console takes the terminal into its own mode (no echo of its
  // own) only once its input is asked for, and a moment later: what a person
  // typed as soon as the prompt showed would be echoed by the terminal
  // before then. So the input is looked at first, and the prompt waits for
  // that moment.
  INPUT_RECORD pending;
  DWORD events = 0;
  PeekConsoleInputW(in, &pending, 1, &events);
  if (tool_text::UnderWine()) Sleep(kWineConsoleSettles);
  Write(prompt);
  std::wstring typed;
  bool ended = false, tooLong = false;
  while (!ended) {
    wchar_t unit = 0;
    DWORD got = 0;
    if (!ReadConsoleW(in, &unit, 1, &got, nullptr) || got == 0) break;
    if (unit == L'\n') {
      ended = true;
    } else if (unit != L'\r') {
      if (typed.size() >= longest) tooLong = true;
      else typed.push_back(unit);
    }
  }
  if (quiet) {
    SetConsoleMode(in, mode);
    SetConsoleCtrlHandler(RestoreConsoleOnInterrupt, FALSE);
    Write("\n");
  }
  // Ctrl-Z alone on a line is the console's end of input.
  const bool endOfInput = !ended || typed == L"\x1A";
  if (!endOfInput && !tooLong) *line = AnsiOf(typed);
  Wipe(&typed);
  return !endOfInput && !tooLong;
}

#else

namespace {

// What the signal handlers need while a quiet reading runs.
volatile sig_atomic_t g_quiet = 0;
int g_in = -1;
int g_out = -1;
termios g_saved{};       // the settings before the echo went off
termios g_echoless{};    // the settings while it is off
char g_prompt[256] = {};
size_t g_promptLength = 0;

// Signals that end the process by default: each brings the echo back first.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
// Signals that stop it: the echo comes back while it is stopped.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
constexpr size_t kStopCount = sizeof kStopSignals / sizeof kStopSignals[0];

void WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Installed to run once (SA_RESETHAND): the signal raised again takes its
// default action as soon as the handler returns.
void OnEnding(int signal) {
  tcsetattr(g_in, TCSANOW, &g_saved);
  WriteAll(g_out, "\n", 1);
  raise(signal);
}

// Echo on, then the stop itself (the signal's default action) at once; the
// handler goes on from here when the process continues.
void OnStop(int signal) {
  const int saved = errno;
  tcsetattr(g_in, TCSANOW, &g_saved);
  struct sigaction stop{}, mine{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal, &stop, &mine);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // stopped here until SIGCONT
  sigaction(signal, &mine, nullptr);
  errno = saved;
}

// Echo off again and the prompt shown anew, after whatever stop (SIGSTOP
// included, which no handler sees).
void OnContinue(int) {
  const int saved = errno;
  if (g_quiet) {
    tcsetattr(g_in, TCSANOW, &g_echoless);
    WriteAll(g_out, "\n", 1);
    WriteAll(g_out, g_prompt, g_promptLength);
  }
  errno = saved;
}

// The echo off while it lives, with the handlers above in place.
class Echoless {
 public:
  Echoless(int in, int out, const char *prompt) : in_(in) {
    if (tcgetattr(in, &g_saved) != 0) return;
    active_ = true;
    g_in = in;
    g_out = out;
    g_promptLength = std::strlen(prompt) < sizeof g_prompt ? std::strlen(prompt) : sizeof g_prompt - 1;
    std::memcpy(g_prompt, prompt, g_promptLength);
    g_echoless = g_saved;
    g_echoless.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // A handler never runs inside another, and the terminal can be set from
    // the background (SIGTTOU blocked) while the handlers do it.
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : kEndingSignals) sigaddset(&mask, s);
    for (int s : kStopSignals) sigaddset(&mask, s);
    for (size_t i = 0; i < kEndingCount; ++i) Install(kEndingSignals[i], OnEnding, SA_RESETHAND, mask, &ending_[i]);
    for (size_t i = 0; i < kStopCount; ++i) Install(kStopSignals[i], OnStop, SA_RESTART, mask, &stop_[i]);
    Install(SIGCONT, OnContinue, SA_RESTART, mask, &continue_);
    g_quiet = 1;
    tcsetattr(in, TCSAFLUSH, &g_echoless);
  }
  ~Echoless() {
    if (!active_) return;
    g_quiet = 0;
    tcsetattr(in_, TCSANOW, &g_saved);
    for (size_t i = 0; i < kEndingCount; ++i) sigaction(kEndingSignals[i], &ending_[i], nullptr);
    for (size_t i = 0; i < kStopCount; ++i) sigaction(kStopSignals[i], &stop_[i], nullptr);
    sigaction(SIGCONT, &continue_, nullptr);
  }
  Echoless(const Echoless &) = delete;
  Echoless &operator=(const Echoless &) = delete;

 private:
  static void Install(int signal, void (*handler)(int), int flags, const sigset_t &mask, struct sigaction *previous) {
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = flags;
    sigaction(signal, &action, previous);
    // A signal the caller ignores (nohup) stays ignored.
    if (previous->sa_handler == SIG_IGN) sigaction(signal, previous, nullptr);
  }

  int in_;
  bool active_ = false;
  struct sigaction ending_[kEndingCount]{};
  struct sigaction stop_[kStopCount]{};
  struct sigaction continue_{};
};

}  // namespace

Terminal::~Terminal() {
  if (owned_) close(in_);
}

bool Terminal::Open() {
  if (IsOpen()) return true;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (!isatty(fd)) {
    close(fd);
    return false;
  }
  in_ = out_ = fd;
  owned_ = true;
  return true;
}

bool Terminal::Use(int in, int out) {
  if (IsOpen() || !isatty(in)) return false;
  in_ = in;
  out_ = out;
  return true;
}

bool Terminal::IsOpen() const { return in_ >= 0; }

void Terminal::Write(const std::string &text) {
  if (IsOpen()) WriteAll(out_, text.data(), text.size());
}

bool Terminal::ReadLine(const char *prompt, bool quiet, size_t longest, std::string *line) {
  line->clear();
  if (!IsOpen()) return false;
  bool ended = false, tooLong = false, any = false;
  {
    // The echo goes off before the prompt shows: what is typed as soon as
    // the prompt appears is never echoed.
    Echoless echoless(quiet ? in_ : -1, out_, prompt);
    Write(prompt);
    for (;;) {
      char c = 0;
      const ssize_t got = read(in_, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      any = true;
      if (c == '\n') {
        ended = true;
        break;
      }
      if (c == '\r') continue;
      if (line->size() >= longest) tooLong = true;
      else line->push_back(c);
    }
  }
  if (quiet) Write("\n");
  // A line ended by the end of input (Ctrl-D after some text) counts.
  const bool ok = (ended || (any && !line->empty())) && !tooLong;
  if (!ok) {
    volatile char *p = line->empty() ? nullptr : &(*line)[0];
    for (size_t i = 0; i < line->size(); ++i) p[i] = 0;
    line->clear();
  }
  return ok;
}

#endif

}  // namespace tool_term
