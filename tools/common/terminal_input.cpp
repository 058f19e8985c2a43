/*
 * Reads a line from standard input with the echo off, and overwrites such text once it is done
 * with. ReadQuietly saves the terminal's mode, has ReadLineFromFd collect the line, and puts the
 * mode back; when standard input is no terminal, it reads the same way and leaves the mode alone.
 */
#include "terminal_input.h"

#include <cstdio>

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
}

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

bool ReadQuietly(const char *prompt, std::string *line) {
  // The prompt goes to stderr, which keeps it out of a tool's standard output.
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
  // TCSAFLUSH also discards typed input not yet read, such as the rest of a line given up as too
  // long.
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
  std::fprintf(stderr, "\n");
  return ok;
}

void WipeText(std::string *text) {
  // volatile keeps these writes from being optimised away before the clear.
  volatile char *p = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->clear();
}

}  // namespace tool_input
