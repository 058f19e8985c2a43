// The run functions of all commands, by area.
#ifndef QKEY_COMMANDS_H
#define QKEY_COMMANDS_H

#include "command.h"

namespace qkey {

int RunList(const Args &args);
int RunConnect(const Args &args);

}  // namespace qkey

#endif
