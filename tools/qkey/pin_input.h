// PINs for the tool: from the terminal without echo, or for scripts from a
// file descriptor or an environment variable named on the command line.
// Never from the argument list, where other users can see it.
#ifndef QKEY_PIN_INPUT_H
#define QKEY_PIN_INPUT_H

#include <string>

#include "command.h"

namespace qkey {

// Reads the PIN of a role ("pin", "old-pin", "new-pin", "so-pin", ...):
// --ROLE-env NAME takes it from the environment variable NAME, --ROLE-fd N
// reads one line from file descriptor N, otherwise the terminal is asked
// with the prompt. Returns false, with a message, when no PIN can be had.
bool ReadPin(const Args &args, const std::string &role, const char *prompt, std::string *pin);

// Overwrites a PIN in memory once it has been used.
void WipePin(std::string *pin);

}  // namespace qkey

#endif
