// TK_ClearSecureState with the test stand-ins of the two system libraries.
#include <gtest/gtest.h>

#include <ostream>

#include "certs/secure_state.h"
#include "qk_keydev.h"
#include "support/result_names.h"
#include "support/stand_ins.h"

namespace {

using Calls = std::vector<std::string>;

const char kEmpty[] = "SslEmptyCacheA(null,0)";
constexpr qk::Result kSuccess = qk::Success();
constexpr qk::Result kFailed = qk::Failed();
const char kBump[] = "IncrementUrlCacheHeaderData(14)";

// Every test starts with both libraries and functions present, and at the end no library may still
// be loaded, whichever step failed.
class SecureState : public ::testing::Test {
 protected:
  void SetUp() override { stand_ins::SystemReset(); }
  void TearDown() override { EXPECT_EQ(stand_ins::SystemLoadedCount(), 0); }
};

// The second call must repeat both steps: nothing is remembered from the first, and the count goes
// up once per call.
TEST_F(SecureState, EmptiesTheCacheThenBumpsTheCountEveryTime) {
  EXPECT_CODE(TK_ClearSecureState(), QK_OK);
  EXPECT_EQ(stand_ins::SystemCalls(), (Calls{kEmpty, kBump}));
  EXPECT_CODE(TK_ClearSecureState(), QK_OK);
  EXPECT_EQ(stand_ins::SystemCalls(), (Calls{kEmpty, kBump, kEmpty, kBump}));
  EXPECT_EQ(stand_ins::SystemSslStateCount(), 2u);
}

// What is missing or failing, and which calls still happen.
struct Absence {
  // Also becomes the test's name, so it may hold only letters and digits.
  const char *label;
  const char *missingLibrary;
  const char *missingFunction;
  const char *failingFunction;
  // The calls still expected, in order, followed by what each step reports when it is run by
  // itself. In the three pointers above, null means that nothing of that kind is disturbed.
  Calls calls;
  qk::Result emptyReport;
  qk::Result bumpReport;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const Absence &c, std::ostream *os) { *os << c.label; }

class SecureStateWithout : public SecureState, public ::testing::WithParamInterface<Absence> {};

// The exported call returns QK_OK whatever its steps report, so a failure shows only when the two
// steps are called directly.
TEST_P(SecureStateWithout, StillRunsTheOtherStepAndSucceeds) {
  const Absence &a = GetParam();
  if (a.missingLibrary) stand_ins::SystemSetLibraryMissing(a.missingLibrary, true);
  if (a.missingFunction) stand_ins::SystemSetFunctionMissing(a.missingFunction, true);
  if (a.failingFunction) stand_ins::SystemSetFunctionResult(a.failingFunction, false);
  EXPECT_CODE(TK_ClearSecureState(), QK_OK);
  // Checked before the direct calls below, because those are logged as well and would lengthen the
  // list.
  EXPECT_EQ(stand_ins::SystemCalls(), a.calls);
  EXPECT_EQ(stand_ins::SystemLoadedCount(), 0);
  EXPECT_EQ(qk::EmptySslCache(), a.emptyReport);
  EXPECT_EQ(qk::BumpSslStateCount(), a.bumpReport);
}

// A missing library or function leaves no call in the log, whereas a function that returns false
// has been called, so both calls appear and only the report differs.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecureStateWithout,
    ::testing::Values(Absence{"Schannel", "Schannel.dll", nullptr, nullptr, {kBump}, kFailed, kSuccess},
                      Absence{"Wininet", "wininet.dll", nullptr, nullptr, {kEmpty}, kSuccess, kFailed},
                      Absence{"SslEmptyCacheA", nullptr, "SslEmptyCacheA", nullptr, {kBump}, kFailed, kSuccess},
                      Absence{"IncrementUrlCacheHeaderData", nullptr, "IncrementUrlCacheHeaderData", nullptr,
                              {kEmpty}, kSuccess, kFailed},
                      Absence{"EmptyReportsFalse", nullptr, nullptr, "SslEmptyCacheA", {kEmpty, kBump}, kFailed, kSuccess},
                      Absence{"BumpReportsFalse", nullptr, nullptr, "IncrementUrlCacheHeaderData", {kEmpty, kBump},
                              kSuccess, kFailed}),
    [](const ::testing::TestParamInfo<Absence> &info) { return std::string(info.param.label); });

}  // namespace
