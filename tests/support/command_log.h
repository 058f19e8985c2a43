// The virtual token's command log as the fixtures read it: how often an
// operation was called, and the log as text.
#ifndef QK_TESTS_SUPPORT_COMMAND_LOG_H
#define QK_TESTS_SUPPORT_COMMAND_LOG_H

#include <cstdint>
#include <cstring>
#include <string>

#include "vtoken_control.h"

namespace qk_test {

// Calls of the operation named ("CosSelectFile") since the log was cleared.
inline int CountLoggedOps(const char *name) {
  int n = 0;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    if (VtLogGet(i, &r) == VT_OK && std::strcmp(r.name, name) == 0) ++n;
  }
  return n;
}

// One line per call, as VtLogText gives it.
inline std::string LoggedText() {
  std::string text;
  char line[512];
  for (uint32_t i = 0; i < VtLogCount(); ++i)
    if (VtLogText(i, line, sizeof line) == VT_OK) text += std::string(line) + "\n";
  return text;
}

}  // namespace qk_test

#endif
