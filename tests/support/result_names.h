// Failing tests name their results instead of printing bare numbers:
// EXPECT_CODE / ASSERT_CODE compare two ResultCodes and show each with its
// name from the one table (qk_result_codes.h), and an internal qk::Result
// prints as its outcome.
#ifndef QK_TESTS_SUPPORT_RESULT_NAMES_H
#define QK_TESTS_SUPPORT_RESULT_NAMES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "shared/result.h"
#include "frame/result_codes.h"

namespace qk_test {

// "126 QK_E_WRITE_FILE".
inline std::string CodeText(int32_t code) { return std::to_string(code) + " " + qk::ResultCodeName(code); }

inline ::testing::AssertionResult SameResultCode(const char *actualText, const char *expectedText, int32_t actual,
                                                 int32_t expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actualText << " gave " << CodeText(actual) << ", expected "
                                       << expectedText << ": " << CodeText(expected);
}

}  // namespace qk_test

namespace qk {
inline void PrintTo(const Result &result, std::ostream *os) {
  *os << OutcomeName(result.outcome);
  if (result.outcome == Outcome::kRefused) *os << " (" << result.triesLeft << " tries left)";
}
}  // namespace qk

#define EXPECT_CODE(actual, expected) EXPECT_PRED_FORMAT2(::qk_test::SameResultCode, actual, expected)
#define ASSERT_CODE(actual, expected) ASSERT_PRED_FORMAT2(::qk_test::SameResultCode, actual, expected)

#endif
