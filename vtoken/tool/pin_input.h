// PINs for the vtoken tool: from the terminal without echo (asked twice), or
// for scripts from an environment variable or a file descriptor named on the
// command line. Never from the argument list, where other users can see it.
#ifndef VTOKEN_TOOL_PIN_INPUT_H
#define VTOKEN_TOOL_PIN_INPUT_H

#include <string>

#include "tool_args.h"

namespace vtool {

// role "user-pin" or "so-pin": --ROLE-env NAME, --ROLE-fd N (one line), else
// the terminal with the prompt. False, with a message, when no PIN is had.
bool ReadPin(const Args &args, const std::string &role, const char *prompt, std::string &pin);

// Overwrites a PIN in memory once it has been used.
void WipePin(std::string &pin);

}  // namespace vtool

#endif
