/*
 * Records the card commands of one fault-free call and the token states around it, then repeats
 * the call from the same saved image with a fault armed at each command number. The case's
 * expectation turns the recorded commands, the number and the fault kind into the result code
 * wanted, so the recorded and the faulted runs must start alike. Faults, log and command count
 * live in the virtual token and are shared by all these functions, so sweeps must run one at a
 * time.
 */
#include "faults/fault_sweep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "support/master_file_answer.h"
#include "support/result_names.h"
#include "support/store_image.h"

namespace sweep {
namespace {

constexpr uint32_t kFreshFileId = 0xF00D;
constexpr uint32_t kFreshFileSize = 300;

// A fresh file made, written, read back and deleted: the store goes on. Too
// large for the deleted entries of the sweeps' store, it takes a new data
// file at the first empty entry, where a create cut short leaves its data
// file behind.
std::string FollowUpProblems(const KeyDevFunctions &f) {
  const uint8_t data[20] = {0xF0, 0x0D, 1, 2, 3};
  uint8_t back[200] = {};
  int32_t length = 0;
  std::string problems;
  // Problems are collected as text instead of asserted, so a failed step does not keep the later
  // ones, above all the delete, from running.
  auto expect = [&](const char *what, int32_t rc) {
    if (rc != QK_OK) problems += std::string(what) + " gave " + qk_test::CodeText(rc) + "; ";
  };
  expect("create", f.CreateFile(kSweepDeviceId, kFreshFileId, 0, 0, 0, kFreshFileSize));
  expect("write", f.WriteFile(kSweepDeviceId, kFreshFileId, data, sizeof data));
  expect("read", f.ReadFile(kSweepDeviceId, kFreshFileId, back, &length));
  if (length != sizeof data || std::memcmp(back, data, sizeof data) != 0) problems += "read back other content; ";
  expect("delete", f.DeleteFile(kSweepDeviceId, kFreshFileId));
  const std::string store = qk_test::StoreProblems();
  if (!store.empty()) problems += "afterwards: " + store;
  return problems;
}

}  // namespace

bool PlugSweepToken(const char *readerName, const char *userPin, const char *soPin) {
  static const uint8_t kSerial[4] = {0x5E, 0xE9, 0xF0, 0x0D};
  VtClearFaults();
  // The order matters: the folder is emptied before the token is plugged, and the token must be
  // present to be personalised. The first refusal ends the chain.
  return VtResetFolder(0) == VT_OK && VtPlugTokenEx(0, kSweepDeviceId, kSerial, readerName) == VT_OK &&
         VtPersonalise(0, userPin, soPin) == VT_OK;
}

void Arm(FaultKind kind, uint32_t k) {
  switch (kind) {
    // The first two kinds spoil one answer and the token stays; a pulled token fails the following
    // commands too, until RunSweep plugs it back.
    case FaultKind::kStatusWord: VtFailCommand(k, 0x6F00); break;
    case FaultKind::kNegativeResult: VtFailCommandResult(k, -1); break;
    case FaultKind::kTokenPulled: VtPullCardAtCommand(k); break;
  }
}

Commands CountedCommands() {
  Commands commands;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    // Records that are not counted are left out, so that index k - 1 is the command at which a
    // fault armed for k strikes.
    if (VtLogGet(i, &r) == VT_OK && r.counted) commands.push_back(r);
  }
  return commands;
}

const char *FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kStatusWord: return "status word 6F00";
    case FaultKind::kNegativeResult: return "negative result";
    case FaultKind::kTokenPulled: return "token pulled";
  }
  return "?";
}

bool InLookup(const Commands &commands, uint32_t k) {
  // The scan opens the slots and reads their device information; the call's
  // own work begins with the second CosOpen.
  int opens = 0;
  // The k-th command itself is included: with opens at commands 1 and 3, k = 2 is still lookup,
  // but k = 3 is not. This relies on the sweep's token being the only one plugged.
  for (uint32_t i = 0; i < commands.size() && i < k; ++i)
    if (commands[i].op == VT_OP_COS_OPEN && ++opens == 2) return false;
  return true;
}

Expectation FailsWith(int32_t failureCode) {
  return [failureCode](const Commands &commands, uint32_t k, FaultKind) {
    return InLookup(commands, k) ? QK_E_NO_DEVICE : failureCode;
  };
}

Expectation UnlessTheChangeWasWhole(Expectation expected) {
  return [expected](const Commands &commands, uint32_t k, FaultKind kind) {
    // The commands of the last directory write: its selection, the length,
    // then the data.
    uint32_t selection = 0;
    for (uint32_t i = 0; i < commands.size(); ++i) {
      const VtLogRecord &r = commands[i];
      // The update that must follow tells a directory write from a mere read of the same file.
      // Later matches overwrite earlier ones, so the last write wins.
      if (r.op == VT_OP_COS_SELECT_FILE && r.dataLength == 2 && r.data[0] == 0x00 && r.data[1] == 0x01 &&
          i + 1 < commands.size() && commands[i + 1].op == VT_OP_COS_UPDATE_BINARY)
        selection = i + 1;
    }
    // With the selection at command 10, the length is 11 and the first data 12, so a pull at 13 or
    // 14 finds the change whole.
    const bool laterData = selection > 0 && k >= selection + 3 && k <= selection + 4;
    return kind == FaultKind::kTokenPulled && laterData ? static_cast<int32_t>(QK_OK) : expected(commands, k, kind);
  };
}

Expectation FailsExceptIgnoredMasterFile(int32_t failureCode) {
  return [failureCode](const Commands &commands, uint32_t k, FaultKind kind) {
    if (InLookup(commands, k)) return static_cast<int32_t>(QK_E_NO_DEVICE);
    if (kind != FaultKind::kTokenPulled && qk_test::MasterFileAnswerIgnoredAt(commands, k))
      return static_cast<int32_t>(QK_OK);
    return failureCode;
  };
}

void RunSweep(const KeyDevFunctions &f, const SweepCase &c) {
  SCOPED_TRACE(c.name);
  auto begin = [&] {
    VtClearFaults();
    ASSERT_TRUE(c.image->Restore());
    if (c.prepare) c.prepare();
    // Preparing may send commands, so the count restarts here and the call's first command is
    // number 1.
    VtClearFaults();
    VtLogClear();
  };
  begin();
  // An ASSERT inside the lambda leaves only the lambda, so the sweep has to stop itself.
  if (::testing::Test::HasFatalFailure()) return;
  const TokenState before = ReadTokenState();
  VtLogClear();
  ASSERT_CODE(c.call(), QK_OK) << "without a fault";
  const Commands commands = CountedCommands();
  // If log and count disagreed, the expectations would judge a different command from the one that
  // failed.
  ASSERT_EQ(commands.size(), VtCommandCount());
  ASSERT_FALSE(commands.empty());
  const TokenState after = ReadTokenState();
  const TokenState kept = c.kept ? c.kept(before, after) : TokenState();

  // A state left behind that passed the follow-up once passes it again.
  std::set<TokenState> followedUp;
  for (FaultKind kind : kFaultKinds) {
    for (uint32_t k = 1; k <= commands.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << FaultKindName(kind) << " at command " << k << " ("
                                        << commands[k - 1].name << ")");
      begin();
      if (::testing::Test::HasFatalFailure()) return;
      Arm(kind, k);
      const int32_t rc = c.call();
      EXPECT_CODE(rc, c.expect(commands, k, kind));
      EXPECT_EQ(VtOpenHandleCount(), 0) << "a card handle was left open";
      VtClearFaults();
      // The token has to be back before its state can be read, and that state is taken before the
      // follow-up changes the store.
      if (VtTokenPresent(0) == 0) {
        ASSERT_EQ(VtPlugBackToken(0, 0), VT_OK);
      }
      const TokenState now = ReadTokenState();
      EXPECT_EQ(UnexplainedItems(before, after, now, c.mixed, c.kept ? &kept : nullptr), "")
          << "items neither as before nor as after";
      EXPECT_EQ(qk_test::StoreProblems(), "");
      if (followedUp.count(now) == 0) {
        EXPECT_EQ(FollowUpProblems(f), "") << "the next calls do not work";
        followedUp.insert(now);
      }
    }
  }
}

}  // namespace sweep
