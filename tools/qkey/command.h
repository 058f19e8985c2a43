// The command table of the qkey tool. Each area of the library adds its
// commands in a file of its own.
#ifndef QKEY_COMMAND_H
#define QKEY_COMMAND_H

#include <cstdint>
#include <string>
#include <vector>

namespace qkey {

// Exit codes of the tool.
enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,  // the library answered with a failure ResultCode
  kExitUsage = 2,   // the command line was wrong
  kExitInput = 3,   // a file, PIN source or answer could not be read or written
};

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // --name=value or --name value
  bool Has(const std::string &name) const;
  std::string Get(const std::string &name, const std::string &fallback = "") const;
};

struct Command {
  const char *name;
  const char *synopsis;  // arguments, for the usage line
  const char *help;      // one sentence
  int (*run)(const Args &args);
};

// Every command of every area, in the order the help lists them.
const std::vector<Command> &Commands();

// Prints "name: <code> <NAME>: <meaning>" to stderr for a failure and returns
// the exit code for the ResultCode.
int Report(const char *what, int32_t resultCode);

// Parses a slot, DeviceId, FileId or size given in decimal or 0x hex.
bool ParseNumber(const std::string &text, uint32_t *value);

// The DeviceId to work on: --device ID, or the token in --slot N (default 0).
// Prints the reason and returns false when there is none.
bool ResolveDevice(const Args &args, uint32_t *deviceId);

}  // namespace qkey

#endif
