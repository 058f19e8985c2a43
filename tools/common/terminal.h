// The person at the terminal, for PINs and confirmations: the process's
// controlling terminal (/dev/tty) or, on Windows, its console (CONIN$ and
// CONOUT$), whatever the standard streams carry. Data piped into a tool never
// answers a question meant for a person, and a PIN typed by a person never
// lands in the data.
//
// Under Wine a console reaches the terminal only through standard input:
// with standard input redirected, Wine's console reads the redirected input
// and the terminal echoes what is typed, so a tool finds no terminal then.
//
// While a line is read without echo, the terminal's settings come back
// however the reading ends: a line typed, the end of input, an interrupt
// (Ctrl-C), a termination signal. A stop (Ctrl-Z) brings the echo back while
// the tool is stopped, and the echo goes off again, with the prompt shown
// anew, when it continues.
#ifndef QK_TOOLS_TERMINAL_H
#define QK_TOOLS_TERMINAL_H

#include <cstddef>
#include <string>

namespace tool_term {

class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;
  ~Terminal();

  // The process's terminal; false when it has none.
  bool Open();
#if !defined(_WIN32)
  // A terminal on descriptors the caller owns and keeps open (a test's
  // pseudo-terminal); false when `in` is no terminal.
  bool Use(int in, int out);
#endif
  bool IsOpen() const;

  // Shows text on the terminal.
  void Write(const std::string &text);

  // Shows prompt and reads one line, without its line end, with the echo off
  // when quiet. False at the end of input with nothing typed, for a line of
  // more than `longest` characters (read to its end and dropped), or on an
  // error; line is then empty. A new line is shown after a quiet reading, as
  // the typed one was not.
  bool ReadLine(const char *prompt, bool quiet, size_t longest, std::string *line);

 private:
#if defined(_WIN32)
  void *input_ = nullptr;   // CONIN$
  void *output_ = nullptr;  // CONOUT$
#else
  int in_ = -1;
  int out_ = -1;
  bool owned_ = false;  // opened here, closed here
#endif
};

}  // namespace tool_term

#endif
