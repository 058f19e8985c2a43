// The command line of the vtoken tool: positional arguments and --options,
// each option known in advance as a flag or as taking a value.
#ifndef VTOKEN_TOOL_ARGS_H
#define VTOKEN_TOOL_ARGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vtool {

// Exit codes of the tool (as the qkey tool's, plus one for the folder).
enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,  // the virtual token refused: no token, no such file, no space, ...
  kExitUsage = 2,   // the command line was wrong
  kExitInput = 3,   // a PIN source or a certificate file could not be read
  kExitFolder = 4,  // the image folder cannot be used or a token image is malformed
};

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // name without "--"
  bool Has(const std::string &name) const;
  std::string Get(const std::string &name, const std::string &fallback = "") const;
};

// Splits argv; --name=value and --name value both work for options that take
// a value. False, with a message, for an unknown option or a missing value.
bool ParseArgs(int argc, char **argv, Args &args);

// A number in decimal or 0x hex, within [min, max].
bool ParseNumber(const std::string &text, uint32_t min, uint32_t max, uint32_t &value);

}  // namespace vtool

#endif
