// The command line of the vtoken tool, parsed by the tools' shared parser
// (tools/common/command_line.h) against the tool's description in
// vtoken_tool.cpp.
#ifndef VTOKEN_TOOL_ARGS_H
#define VTOKEN_TOOL_ARGS_H

#include <cstdint>
#include <string>

#include "command_line.h"

namespace vtool {

// Exit codes of the tool, the same as qkey's.
using tool_cli::kExitFailed;  // the virtual token refused: no token, no such file, no space, ...
using tool_cli::kExitInput;   // a PIN source or a certificate file could not be read
using tool_cli::kExitOk;
using tool_cli::kExitUsage;
// The image folder cannot be used or a token image is malformed: the
// environment, as for qkey.
constexpr int kExitFolder = tool_cli::kExitInput;

using Args = tool_cli::CommandLine;

// A number in decimal or 0x hex (never octal), within [min, max].
bool ParseNumber(const std::string &text, uint32_t min, uint32_t max, uint32_t &value);

}  // namespace vtool

#endif
