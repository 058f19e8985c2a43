#include "image/diagnostics.h"

#include "platform/platform.h"

namespace vt {

namespace {

// Enough for every distinct problem of a test run; beyond it a problem is
// still kept as the last one, only not printed again.
constexpr size_t kMaxPrinted = 64;

}  // namespace

bool Diagnostics::LogWanted() {
  if (logWanted_ < 0) {
    const std::string v = platform::Env("QK_VTOKEN_LOG");
    logWanted_ = !v.empty() && v != "0" ? 1 : 0;
  }
  return logWanted_ == 1;
}

void Diagnostics::Report(const std::string &problem) {
  last_ = problem;
  if (!LogWanted()) return;
  for (const std::string &p : printed_)
    if (p == problem) return;
  if (printed_.size() < kMaxPrinted) printed_.push_back(problem);
  platform::WriteDiagnostic("qk-vtoken: " + problem);
}

}  // namespace vt
