// The fixture of tests that run in both builds: the library's functions as
// one table (keydev_functions.h), the real QK_KeyDev.dll's by export number
// under Wine, the linked library's natively; before each test a clean image
// folder with one personalised token in slot 0 and no PIN proven,
// afterwards the check that no card handle was left open.
#ifndef QK_TESTS_SUPPORT_API_FIXTURE_H
#define QK_TESTS_SUPPORT_API_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "support/keydev_functions.h"
#include "support/command_log.h"
#include "support/result_names.h"
#include "vtoken_control.h"

#if defined(_WIN32)
#include "support/keydev_dll.h"
#else
#include "platform/library_entry.h"
#endif

class ApiTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kDeviceA = 0x1A2B3C4D;
  static constexpr char kUserPin[] = "123456";
  static constexpr char kSoPin[] = "12345678";

  static void SetUpTestSuite() {
#if defined(_WIN32)
    ASSERT_TRUE(dll_.Load()) << "QK_KeyDev.dll did not load";
    f = dll_;
#else
    qk::LibraryAttach();  // as a process attaching the library; nothing when attached already
    f = LinkedKeyDev();
#endif
  }
  static void TearDownTestSuite() {
#if defined(_WIN32)
    dll_.Unload();
#endif
  }

  void SetUp() override {
    VtClearFaults();
    ASSERT_EQ(VtResetFolder(0), VT_OK);
    ASSERT_EQ(VtPlugToken(0, kDeviceA), VT_OK);
    ASSERT_EQ(VtPersonalise(0, kUserPin, kSoPin), VT_OK);
    f.DisconnectDev(1);  // no PIN proven from an earlier test
    VtLogClear();
  }
  void TearDown() override {
    VtClearFaults();
    EXPECT_EQ(VtOpenHandleCount(), 0) << "a card handle was left open";
  }

  static int CountOps(const char *name) { return qk_test::CountLoggedOps(name); }
  static std::string LogText() { return qk_test::LoggedText(); }

  inline static KeyDevFunctions f;
#if defined(_WIN32)
  inline static KeyDevDll dll_;
#endif
};

#endif
