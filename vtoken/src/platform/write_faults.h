// The test seam's switch for failing writes (platform.h, FailWrites), shared
// by both bindings: each binding asks it before a write it counts.
#ifndef VTOKEN_PLATFORM_WRITE_FAULTS_H
#define VTOKEN_PLATFORM_WRITE_FAULTS_H

#include <cstdint>

namespace vt {
namespace platform {

// True when this write of that kind is to fail; counts it otherwise.
bool WriteFails(uint32_t kind);

}  // namespace platform
}  // namespace vt

#endif
