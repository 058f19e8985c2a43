// The fixture of the DLL-level tests under Wine: the real QK_KeyDev.dll,
// loaded once per suite and every function bound by its export number, the
// virtual token's drop-in DLLs beside it; before each test a clean image
// folder with one token in slot 0 (PlugToken) and no PIN proven, afterwards
// the check that no card handle was left open.
#ifndef QK_TESTS_SUPPORT_DLL_FIXTURE_H
#define QK_TESTS_SUPPORT_DLL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>

#include "support/keydev_dll.h"
#include "support/command_log.h"
#include "support/result_names.h"
#include "vtoken_control.h"

class DllTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kDeviceA = 0x1A2B3C4D;
  static constexpr uint32_t kDeviceB = 0x00C0FFEE;

  static void SetUpTestSuite() { ASSERT_TRUE(dll.Load()) << "QK_KeyDev.dll did not load"; }
  static void TearDownTestSuite() { dll.Unload(); }

  void SetUp() override {
    VtClearFaults();
    ASSERT_EQ(VtResetFolder(0), VT_OK);
    PlugToken();
    if (HasFatalFailure()) return;
    dll.DisconnectDev(1);  // no PIN proven from an earlier test
    VtLogClear();
  }
  void TearDown() override {
    VtClearFaults();
    VtFailDeviceName(0);
    EXPECT_EQ(VtOpenHandleCount(), 0) << "a card handle was left open";
  }

  // The token of slot 0: kDeviceA with the default PINs.
  virtual void PlugToken() {
    ASSERT_EQ(VtPlugToken(0, kDeviceA), VT_OK);
    ASSERT_EQ(VtPersonalise(0, "123456", "12345678"), VT_OK);
  }

  static int CountOps(const char *name) { return qk_test::CountLoggedOps(name); }

  inline static KeyDevDll dll;
};

#endif
