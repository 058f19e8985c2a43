#include "image/diagnostics.h"

#include "platform/platform.h"

namespace vt {

namespace {

// Enough for every different problem of a test run; past it problems are
// still kept as the last one, but no longer printed.
constexpr size_t kMaxPrinted = 64;

}  // namespace

void Diagnostics::Report(const std::string &problem) {
  last_ = problem;
  // Asked at every problem (they are rare), so that a process may change it.
  const std::string log = platform::Env("QK_VTOKEN_LOG");
  if (log.empty() || log == "0") return;
  for (const std::string &p : printed_)
    if (p == problem) return;
  if (printed_.size() >= kMaxPrinted) return;
  printed_.push_back(problem);
  platform::WriteDiagnostic("qk-vtoken: " + problem);
}

}  // namespace vt
