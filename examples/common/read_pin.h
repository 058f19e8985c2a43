/* Reads a PIN from the terminal without echo; from a pipe or file, the first
 * line. Both examples use it. */
#ifndef QK_EXAMPLE_READ_PIN_H
#define QK_EXAMPLE_READ_PIN_H

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

/* Overwrites a buffer that held a PIN; volatile, so that the compiler does
 * not drop the stores as dead. */
static inline void QkWipe(void *buffer, size_t size) {
  volatile unsigned char *p = (volatile unsigned char *)buffer;
  while (size-- > 0) *p++ = 0;
}

/* Prompts on stderr and reads one line into pin (capacity bytes, NUL
 * included), without its line end. Returns 0, or -1 when nothing could be
 * read or the line does not fit. */
static inline int QkReadPin(const char *prompt, char *pin, size_t capacity) {
  fputs(prompt, stderr);
  fflush(stderr);
#if defined(_WIN32)
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const int console = GetConsoleMode(input, &mode) != 0;
  if (console) SetConsoleMode(input, mode & ~(DWORD)ENABLE_ECHO_INPUT);
#else
  struct termios saved;
  const int console = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (console) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
#endif
  const int read = fgets(pin, (int)capacity, stdin) != NULL;
#if defined(_WIN32)
  if (console) SetConsoleMode(input, mode);
#else
  if (console) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
  if (console) fputc('\n', stderr);
  if (!read) return -1;
  const size_t length = strcspn(pin, "\r\n");
  if (pin[length] == '\0' && length + 1 == capacity) {
    QkWipe(pin, capacity); /* longer than the buffer: refuse, not cut */
    return -1;
  }
  pin[length] = '\0';
  return 0;
}

#endif
