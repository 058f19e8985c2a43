// Whatever a token answers, every exported call keeps its properties
// (support/hostile_session.h): its result is a code of its table, no output
// is written beyond its size or against its promise, nothing is left open
// and no PIN text leaks. Random answers run here under AddressSanitizer;
// fuzz/hostile_token_fuzz.cpp runs the same sessions under libFuzzer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/hostile_scenarios.h"
#include "support/hostile_session.h"
#include "vtoken_control.h"

namespace {

void FailTest(const std::string &what) { ADD_FAILURE() << what; }

class HostileToken : public ::testing::Test {
 protected:
  void SetUp() override { hostile::SetViolationHandler(&FailTest); }
  void TearDown() override { hostile::SetViolationHandler(nullptr); }
};

std::vector<uint8_t> RandomBytes(std::mt19937 &random, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The calls of every scenario against answers that are random from the
// first byte, and against recorded answers with random bytes flipped: the
// library must keep every property whatever the token says.
TEST_F(HostileToken, EveryCallKeepsItsPropertiesWhateverTheTokenAnswers) {
  std::mt19937 random(20261222);
  const std::vector<hostile::Scenario> scenarios = hostile::Scenarios({}, {"Alice"});
  for (const hostile::Scenario &scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    hostile::PrepareVirtualToken({});
    const std::vector<uint8_t> recorded = hostile::RecordSession(scenario.setup, scenario.calls, nullptr);
    const size_t callsLength = static_cast<size_t>(recorded[0] << 8 | recorded[1]);
    const std::vector<uint8_t> calls(recorded.begin(), recorded.begin() + 2 + static_cast<std::ptrdiff_t>(callsLength));
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
      std::vector<uint8_t> input = calls;
      if (round % 2 == 0) {
        const std::vector<uint8_t> answers = RandomBytes(random, 1 + random() % 4096);
        input.insert(input.end(), answers.begin(), answers.end());
      } else {
        input = recorded;
        for (int flips = 1 + random() % 8; flips > 0; --flips) {
          const size_t at = calls.size() + random() % (input.size() - calls.size());
          input[at] = static_cast<uint8_t>(random());
        }
      }
      hostile::RunInput(input.data(), input.size());
    }
  }
}

// Inputs that are random throughout, calls included.
TEST_F(HostileToken, RandomSessionsKeepTheProperties) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000 && !HasFailure(); ++round) {
    const std::vector<uint8_t> input = RandomBytes(random, 1 + random() % 2048);
    hostile::RunInput(input.data(), input.size());
  }
}

// A recorded session replays to the results it had against the virtual
// token: the seeds of the fuzz target start where an application's session
// goes.
TEST_F(HostileToken, RecordedSessionsReplayToTheSameResults) {
  for (const hostile::Scenario &scenario : hostile::Scenarios({}, {"Alice"})) {
    SCOPED_TRACE(scenario.name);
    hostile::PrepareVirtualToken({});
    std::vector<int32_t> recorded;
    const std::vector<uint8_t> input = hostile::RecordSession(scenario.setup, scenario.calls, &recorded);
    ASSERT_EQ(recorded.size(), scenario.calls.size());
    EXPECT_EQ(hostile::ReplayResults(input.data(), input.size()), recorded);
    EXPECT_EQ(VtOpenHandleCount(), 0);
  }
}

}  // namespace
