// Reading secrets for the command-line tools (qkey and vtoken): one line from
// a file descriptor, or from the terminal without echo.
#ifndef QK_TOOLS_TERMINAL_INPUT_H
#define QK_TOOLS_TERMINAL_INPUT_H

#include <string>

namespace tool_input {

// One line, byte by byte, so that two PINs can come from the same
// descriptor. False at end of input with nothing read, or for a line longer
// than any PIN.
bool ReadLineFromFd(int fd, std::string *line);

// Prints prompt on stderr and reads one line from standard input with the
// terminal's echo off (when it is a terminal).
bool ReadQuietly(const char *prompt, std::string *line);

// Overwrites a secret in memory once it has been used.
void WipeText(std::string *text);

}  // namespace tool_input

#endif
