#include "command.h"
#include "commands.h"

namespace qkey {

const std::vector<Command> &Commands() {
  static const std::vector<Command> table = {
      {"list", "", "list the slots that hold a token, with their DeviceIds", RunList},
      {"connect", "SLOT", "print the DeviceId of the token in SLOT (0 to 3)", RunConnect},
  };
  return table;
}

}  // namespace qkey
