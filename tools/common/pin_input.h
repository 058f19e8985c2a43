// PINs for the command-line tools (qkey and vtoken): for scripts from an
// environment variable (--ROLE-env NAME) or one line of a file descriptor
// (--ROLE-fd N), else from the terminal without echo (terminal.h: the
// controlling terminal or the console, never the standard input, which may
// carry a command's data). Never from the argument list, where other users
// can see it. Each tool reads its own command line and says here where the
// PIN comes from.
//
// No message shows a PIN source's value: a PIN typed where the name of a
// variable or a descriptor belongs stays unseen.
#ifndef QK_TOOLS_PIN_INPUT_H
#define QK_TOOLS_PIN_INPUT_H

#include <string>

#include "terminal.h"

namespace tool_input {

struct PinRequest {
  const char *tool = "";    // the messages' prefix: "qkey", "vtoken"
  std::string role;         // "so-pin": its options are --so-pin-env and --so-pin-fd
  const char *label = "";   // the PIN in words for the messages: "new SO PIN"
  const char *prompt = "";  // for the terminal
  bool confirm = false;     // at the terminal, ask twice: nothing is echoed, so a typing error goes unseen
  bool fromEnv = false;     // --ROLE-env was given, naming envName
  std::string envName;
  bool fromFd = false;      // --ROLE-fd was given, as fdText
  std::string fdText;
  int fd = -1;              // fdText as the tool reads a descriptor; negative when it names none
  tool_term::Terminal *terminal = nullptr;  // the terminal to ask; null: the process's own
};

// The request for `role` from a command line with Has(name) and Get(name),
// as both tools' argument lists have; the caller fills in fd and confirm.
template <typename CommandLine>
PinRequest RequestFor(const CommandLine &args, const char *tool, const std::string &role, const char *label,
                      const char *prompt) {
  PinRequest r;
  r.tool = tool;
  r.role = role;
  r.label = label;
  r.prompt = prompt;
  r.fromEnv = args.Has(role + "-env");
  r.envName = args.Get(role + "-env");
  r.fromFd = args.Has(role + "-fd");
  r.fdText = args.Get(role + "-fd");
  return r;
}

// The environment first, then the descriptor, else the terminal. False,
// with a message on stderr, when no PIN is had: with no terminal to ask,
// the message names the role's two options.
bool ReadPin(const PinRequest &request, std::string *pin);

// A user PIN counts only with its first 8 characters (its derivation takes 8
// bytes): for a longer one being set, a warning "TOOL: warning: ..." on
// stderr, naming the PIN by label ("new user PIN"), never showing it.
void WarnIfLongUserPin(const char *tool, const char *label, const std::string &pin);

// Overwrites a PIN in memory once it has been used.
void WipePin(std::string *pin);

}  // namespace tool_input

#endif
