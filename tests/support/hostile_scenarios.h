// Sessions of the library as applications use it, to be recorded against the
// virtual token (hostile::RecordSession): the seeds of the hostile-token
// fuzz target and the round trips of its tests.
#ifndef QK_TESTS_SUPPORT_HOSTILE_SCENARIOS_H
#define QK_TESTS_SUPPORT_HOSTILE_SCENARIOS_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/hostile_session.h"

namespace hostile {

struct Scenario {
  std::string name;
  Setup setup;
  std::vector<Call> calls;
};

constexpr uint32_t kScenarioDeviceA = 0x1A2B3C4D;  // slot 0
constexpr uint32_t kScenarioDeviceB = 0x00C0FFEE;  // slot 2

// Puts the virtual token's folder in the state every scenario starts from:
// token A in slot 0 with the default PINs and, when certificates are given
// (DER), a container of each application holding them; token B in slot 2.
void PrepareVirtualToken(const std::vector<std::vector<uint8_t>> &certs);

// The scenarios; certificate subjects named in them are those of certs.
std::vector<Scenario> Scenarios(const std::vector<std::vector<uint8_t>> &certs,
                                const std::vector<std::string> &subjects);

}  // namespace hostile

#endif
