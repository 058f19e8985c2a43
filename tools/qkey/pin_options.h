// qkey's PIN options: --ROLE-env NAME, --ROLE-fd N (one line), else the
// terminal without echo, asked once; read by the tools' shared PIN input
// (tools/common/pin_input.h). Never from the argument list.
#ifndef QKEY_PIN_OPTIONS_H
#define QKEY_PIN_OPTIONS_H

#include <string>

#include "command.h"
#include "pin_input.h"

namespace qkey {

// Reads the PIN of a role ("pin", "old-pin", "new-pin", "so-pin", ...).
// Returns false, with a message, when no PIN can be had.
bool ReadPin(const Args &args, const std::string &role, const char *prompt, std::string *pin);

using tool_input::WipePin;

}  // namespace qkey

#endif
