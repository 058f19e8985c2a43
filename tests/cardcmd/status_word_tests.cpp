#include <gtest/gtest.h>

#include "cardcmd/status_word.h"

namespace {

// Columns: call result, status word, PIN status result, tries left.
struct PinCase {
  int32_t callResult;
  StatusWord sw;
  int32_t expected;
  int32_t tries;
};

const PinCase kPinCases[] = {
    {0, 0x9000, 0, 0},      {0, 0x63C3, -1, 3},     {0, 0x63CF, -1, 15},    {0, 0x63C0, -1, 0},
    {0, 0x6983, -1, 0},     {0, 0x9303, -1, 0},     {0, 0x6A82, -1000, 0},  {0, 0x0000, -1000, 0},
    {0, 0x6300, -1000, 0},  {-1, 0x9000, -1000, 0}, {-5, 0x63C2, -1000, 0}, {7, 0x9000, 0, 0},
};

TEST(PinStatusMapping, FollowsTheTable) {
  for (const PinCase &c : kPinCases) {
    int32_t tries = 99;
    EXPECT_EQ(qk::PinStatusResult(c.callResult, c.sw, &tries), c.expected)
        << std::hex << "sw " << c.sw << " result " << std::dec << c.callResult;
    EXPECT_EQ(tries, c.tries) << std::hex << c.sw;
  }
}

TEST(CommandSucceeded, OnlyACompletedCommandWith9000) {
  EXPECT_TRUE(qk::CommandSucceeded(0, 0x9000));
  EXPECT_FALSE(qk::CommandSucceeded(-1, 0x9000));
  EXPECT_FALSE(qk::CommandSucceeded(0, 0x9001));
  EXPECT_FALSE(qk::CommandSucceeded(0, 0x63C3));
}

}  // namespace
