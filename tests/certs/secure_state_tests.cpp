// TK_ClearSecureState with the host's stand-ins of the two system libraries.
#include <gtest/gtest.h>

#include <ostream>

#include "certs/host_stand_ins.h"
#include "certs/secure_state.h"
#include "qk_keydev.h"

namespace {

using Calls = std::vector<std::string>;

const char kEmpty[] = "SslEmptyCacheA(null,0)";
const char kBump[] = "IncrementUrlCacheHeaderData(14)";

class SecureState : public ::testing::Test {
 protected:
  void SetUp() override { qk::host::SystemReset(); }
  void TearDown() override { EXPECT_EQ(qk::host::SystemLoadedCount(), 0); }
};

TEST_F(SecureState, EmptiesTheCacheThenBumpsTheCountEveryTime) {
  EXPECT_EQ(TK_ClearSecureState(), QK_OK);
  EXPECT_EQ(qk::host::SystemCalls(), (Calls{kEmpty, kBump}));
  EXPECT_EQ(TK_ClearSecureState(), QK_OK);
  EXPECT_EQ(qk::host::SystemCalls(), (Calls{kEmpty, kBump, kEmpty, kBump}));
  EXPECT_EQ(qk::host::SystemSslStateCount(), 2u);
}

// What is missing or failing, and which calls still happen.
struct Absence {
  const char *label;
  const char *missingLibrary;
  const char *missingFunction;
  const char *failingFunction;
  Calls calls;
  int32_t emptyReport;
  int32_t bumpReport;
};

void PrintTo(const Absence &c, std::ostream *os) { *os << c.label; }

class SecureStateWithout : public SecureState, public ::testing::WithParamInterface<Absence> {};

TEST_P(SecureStateWithout, StillRunsTheOtherStepAndSucceeds) {
  const Absence &a = GetParam();
  if (a.missingLibrary) qk::host::SystemSetLibraryMissing(a.missingLibrary, true);
  if (a.missingFunction) qk::host::SystemSetFunctionMissing(a.missingFunction, true);
  if (a.failingFunction) qk::host::SystemSetFunctionResult(a.failingFunction, false);
  EXPECT_EQ(TK_ClearSecureState(), QK_OK);
  EXPECT_EQ(qk::host::SystemCalls(), a.calls);
  EXPECT_EQ(qk::host::SystemLoadedCount(), 0);
  EXPECT_EQ(qk::EmptySslCache(), a.emptyReport);
  EXPECT_EQ(qk::BumpSslStateCount(), a.bumpReport);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecureStateWithout,
    ::testing::Values(Absence{"Schannel", "Schannel.dll", nullptr, nullptr, {kBump}, -1, 0},
                      Absence{"Wininet", "wininet.dll", nullptr, nullptr, {kEmpty}, 0, -1},
                      Absence{"SslEmptyCacheA", nullptr, "SslEmptyCacheA", nullptr, {kBump}, -1, 0},
                      Absence{"IncrementUrlCacheHeaderData", nullptr, "IncrementUrlCacheHeaderData", nullptr,
                              {kEmpty}, 0, -1},
                      Absence{"EmptyReportsFalse", nullptr, nullptr, "SslEmptyCacheA", {kEmpty, kBump}, -1, 0},
                      Absence{"BumpReportsFalse", nullptr, nullptr, "IncrementUrlCacheHeaderData", {kEmpty, kBump},
                              0, -1}),
    [](const ::testing::TestParamInfo<Absence> &info) { return std::string(info.param.label); });

}  // namespace
