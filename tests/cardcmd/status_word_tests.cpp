#include <gtest/gtest.h>

#include "cardcmd/status_word.h"
#include "support/result_names.h"

namespace {

using qk::Blocked;
using qk::Exists;
using qk::Failed;
using qk::NotFound;
using qk::Refused;
using qk::Success;

// Columns: call result, status word, what the judgement gives.
struct AnswerCase {
  int32_t callResult;
  StatusWord sw;
  qk::Result expected;
};

// The PIN status mapping.
const AnswerCase kPinCases[] = {
    {0, 0x9000, Success()},  {0, 0x63C3, Refused(3)}, {0, 0x63CF, Refused(15)}, {0, 0x63C0, Refused(0)},
    {0, 0x6983, Blocked()},  {0, 0x9303, Blocked()},  {0, 0x6A82, Failed()},    {0, 0x0000, Failed()},
    {0, 0x6300, Failed()},   {-1, 0x9000, Failed()},  {-5, 0x63C2, Failed()},   {7, 0x9000, Success()},
    {0, 0x6581, Failed()},  // a memory failure: the card could not keep the change (or the try); not a refusal
};

TEST(PinStatusMapping, FollowsTheTable) {
  for (const AnswerCase &c : kPinCases) {
    EXPECT_EQ(qk::JudgeAnswer(c.callResult, c.sw), c.expected)
        << std::hex << "sw " << c.sw << " result " << std::dec << c.callResult;
  }
}

// What a selection or creation gives.
// Only a completed command tells absence or presence; a negative result
// never does, whatever the status word holds.
const AnswerCase kFileCases[] = {
    {0, 0x9000, Success()},  {0, 0x6A82, NotFound()}, {0, 0x6A89, Exists()},  {0, 0x6F00, Failed()},
    {0, 0x63C3, Failed()},   {0, 0x6983, Failed()},   {0, 0x6A80, Failed()},  {-1, 0x6A82, Failed()},
    {-1000, 0x6A89, Failed()}, {-1, 0x9000, Failed()}, {0, 0x6581, Failed()},
};

TEST(FileAnswer, TellsAbsenceAndPresenceOnlyForACompletedCommand) {
  for (const AnswerCase &c : kFileCases) {
    EXPECT_EQ(qk::JudgeFileAnswer(c.callResult, c.sw), c.expected)
        << std::hex << "sw " << c.sw << " result " << std::dec << c.callResult;
  }
}

TEST(CommandSucceeded, OnlyACompletedCommandWith9000) {
  EXPECT_TRUE(qk::CommandSucceeded(0, 0x9000));
  EXPECT_FALSE(qk::CommandSucceeded(-1, 0x9000));
  EXPECT_FALSE(qk::CommandSucceeded(0, 0x9001));
  EXPECT_FALSE(qk::CommandSucceeded(0, 0x63C3));
}

}  // namespace
