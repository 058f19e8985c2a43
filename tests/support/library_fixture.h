// The fixture of the library-level tests: the native library against the
// virtual token, a clean image folder with one token in slot 0, the test
// stand-ins of the registry, the store and the system libraries emptied, no
// PIN proven; afterwards the check that nothing was left open. The helpers
// below read the card traffic and fail each command of a call in turn.
#ifndef QK_TESTS_SUPPORT_LIBRARY_FIXTURE_H
#define QK_TESTS_SUPPORT_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/library_entry.h"
#include "qk_keydev.h"
#include "support/command_log.h"
#include "support/master_file_answer.h"
#include "support/result_names.h"
#include "support/stand_ins.h"
#include "vtoken_control.h"

constexpr uint32_t kDeviceA = 0x1A2B3C4D;
constexpr uint32_t kDeviceB = 0x00C0FFEE;
constexpr char kDefaultUserPin[] = "123456";
constexpr char kDefaultSoPin[] = "12345678";

// The token in slot 0: its DeviceId, and its serial number and device name
// (null: what the virtual token derives from the DeviceId).
struct TokenPlug {
  uint32_t deviceId;
  const uint8_t *serial4;
  const char *deviceName;
};

class LibraryTest : public ::testing::Test {
 protected:
  explicit LibraryTest(TokenPlug plug = {kDeviceA, nullptr, nullptr}) : plug_(plug) {}

  void SetUp() override {
    qk::LibraryAttach();  // as a process attaching the DLL; nothing when attached already
    VtClearFaults();
    ASSERT_EQ(VtResetFolder(0), VT_OK);
    stand_ins::RegistryReset();
    stand_ins::StoreReset();
    stand_ins::SystemReset();
    ASSERT_EQ(VtPlugTokenEx(0, plug_.deviceId, plug_.serial4, plug_.deviceName), VT_OK);
    TK_DisconnectDev(1);  // no PIN proven from an earlier test
    VtLogClear();
  }
  void TearDown() override {
    VtClearFaults();
    VtFailDeviceName(0);
    EXPECT_EQ(VtOpenHandleCount(), 0) << "a card handle was left open";
    EXPECT_EQ(stand_ins::RegistryOpenKeyCount(), 0) << "a registry key was left open";
    EXPECT_EQ(stand_ins::StoreOpenCount(), 0) << "a store was left open";
    EXPECT_EQ(stand_ins::StoreContextCount(), 0) << "a certificate context was left open";
    EXPECT_EQ(stand_ins::SystemLoadedCount(), 0) << "a system library was left loaded";
  }

  // The names of the operations the card saw since the log was cleared.
  static std::vector<std::string> LoggedOps() {
    std::vector<std::string> ops;
    for (uint32_t i = 0; i < VtLogCount(); ++i) {
      VtLogRecord r;
      if (VtLogGet(i, &r) == VT_OK) ops.emplace_back(r.name);
    }
    return ops;
  }
  static int CountOps(const char *name) { return qk_test::CountLoggedOps(name); }
  static std::string LogText() { return qk_test::LoggedText(); }

 private:
  TokenPlug plug_;
};

// True for a command of the lookup scan that precedes the work.
inline bool IsLookupCommand(const VtLogRecord &r) {
  const std::string name = r.name;
  return name == "CosOpen" || name == "CosGetDeviceInfo";
}

// Runs call once to count its commands, then once per command k with the
// k-th command failing (status 0x6F00, then a negative result); restore()
// brings the token back to its state before each run. For every k, check
// gets the result, the log record of the failed command, and whether the
// call does not judge that command (support/master_file_answer.h), so that
// it must succeed.
inline void ForEachCommandFault(
    const std::function<int32_t()> &call, const std::function<void()> &restore,
    const std::function<void(int32_t rc, const VtLogRecord &failed, bool answerIgnored)> &check) {
  restore();
  VtClearFaults();
  VtLogClear();
  ASSERT_CODE(call(), QK_OK) << "the call must succeed without faults";
  const uint32_t commands = VtCommandCount();
  ASSERT_GT(commands, 0u);
  std::vector<VtLogRecord> counted;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    if (VtLogGet(i, &r) == VT_OK && r.counted) counted.push_back(r);
  }
  // A command that fails in the fault-free run too (a selection answered
  // "file not found") is failed here another way, which is a failure.
  for (int mode = 0; mode < 2; ++mode) {
    for (uint32_t k = 1; k <= commands; ++k) {
      restore();
      VtClearFaults();
      VtLogClear();
      if (mode == 0)
        VtFailCommand(k, 0x6F00);
      else
        VtFailCommandResult(k, -1);
      const int32_t rc = call();
      VtLogRecord failed{};
      for (uint32_t i = 0; i < VtLogCount(); ++i) {
        VtLogRecord r;
        if (VtLogGet(i, &r) == VT_OK && r.counted && r.number == k) failed = r;
      }
      SCOPED_TRACE(testing::Message() << "failing command " << k << " (" << failed.name << ") mode " << mode);
      check(rc, failed, qk_test::MasterFileAnswerIgnoredAt(counted, k));
      EXPECT_EQ(VtOpenHandleCount(), 0) << "open handle";
    }
  }
  VtClearFaults();
}

#endif
