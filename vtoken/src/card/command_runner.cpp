#include "card/command_runner.h"

namespace vt {

bool CommandContext::HasCreateRight() const {
  const FilePath &df = handle.currentDf;
  for (const FilePath &granted : handle.security.createRights) {
    if (granted.size() > df.size()) continue;
    bool prefix = true;
    for (size_t i = 0; i < granted.size() && prefix; ++i) prefix = granted[i] == df[i];
    if (prefix) return true;
  }
  return false;
}

}  // namespace vt
