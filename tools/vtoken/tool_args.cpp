/*
 * Wraps the shared parser's ParseNumber, writing value only when the text is accepted.
 */
#include "tool_args.h"

namespace vtool {

bool ParseNumber(const std::string &text, uint32_t min, uint32_t max, uint32_t &value) {
  tool_cli::ParsedNumber n;
  if (!tool_cli::ParseNumber(text, min, max, &n)) return false;
  value = n.value;
  return true;
}

}  // namespace vtool
