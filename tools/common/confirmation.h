// A question to the person at the terminal before a tool destroys
// something (qkey erase, vtoken reset and remove): asked and answered at the
// terminal (terminal.h), never on the standard streams, so that neither
// piped data nor a script's input answers it. Where there is no terminal,
// the command's --yes stands for the answer.
#ifndef QK_TOOLS_CONFIRMATION_H
#define QK_TOOLS_CONFIRMATION_H

#include <string>

#include "terminal.h"

namespace tool_input {

enum class Answer { kYes, kNo, kNoTerminal };

// Shows question (which ends in what to type, "Type 'yes' to erase: ") and
// reads the answer with echo: kYes only for "yes".
Answer AskAtTerminal(const std::string &question, tool_term::Terminal *terminal = nullptr);

}  // namespace tool_input

#endif
