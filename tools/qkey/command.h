// What the qkey commands share: the command line (tools/common), the exit
// codes, the messages for the library's refusals, the token a command works
// on and the FileId argument.
#ifndef QKEY_COMMAND_H
#define QKEY_COMMAND_H

#include <cstdint>
#include <string>

#include "command_line.h"

namespace qkey {

using Args = tool_cli::CommandLine;
using tool_cli::kExitFailed;
using tool_cli::kExitInput;
using tool_cli::kExitOk;
using tool_cli::kExitUsage;
// exists only, whose 1 means "does not exist": the token could not be asked
// (no token in the slot or with the DeviceId, or another refusal).
constexpr int kExitNotAsked = 4;

// The tool: its options and commands, the one source of every help text.
const tool_cli::Tool &QkeyTool();

// "qkey CMD" of this command line, the prefix of its messages.
std::string Prefix(const Args &args);

// Prints "qkey CMD: result <code> <NAME>: <meaning>" for a failure, with
// what to do about a refused PIN or a missing PIN proof, and returns
// kExitFailed.
int Report(const Args &args, int32_t resultCode);

// What the virtual token knows is wrong when the library finds no token in
// slot (-1: none in particular): its image folder cannot be used, or the
// slot's image cannot be read. kExitOk when neither, else kExitInput after
// the virtual token's words and where to look.
int ReportVirtualProblem(const Args &args, int slot);

// The DeviceId to work on: --device ID, or the token in --slot N (default
// 0). kExitOk, else the exit code after a message.
int ResolveDevice(const Args &args, uint32_t *deviceId);

// The FileId argument at `index`, 0 to 0xFFFF, printed back as it was
// given: hex when it was given in hex.
struct FileId {
  uint32_t value = 0;
  bool hex = true;
  std::string Text() const;  // "0x0007" or "7"
};
// kExitOk, else kExitUsage after a message.
int FileIdArgument(const Args &args, size_t index, FileId *fileId);

// Whether --json was given.
inline bool Json(const Args &args) { return args.Has("json"); }

}  // namespace qkey

#endif
