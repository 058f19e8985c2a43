// What went wrong with the image folder or an image, in words a person can
// act on: the file, the line and what is wrong, or the system's reason. The
// last problem is kept for VtLastProblem; with QK_VTOKEN_LOG=1 each
// different problem also goes to standard error, once per process.
#ifndef VTOKEN_IMAGE_DIAGNOSTICS_H
#define VTOKEN_IMAGE_DIAGNOSTICS_H

#include <string>
#include <vector>

namespace vt {

class Diagnostics {
 public:
  void Report(const std::string &problem);
  const std::string &Last() const { return last_; }

 private:
  std::string last_;
  std::vector<std::string> printed_;  // what went to standard error already
};

}  // namespace vt

#endif
