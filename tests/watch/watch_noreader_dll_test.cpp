// The reader change watch through QK_KeyDev.dll on a machine without the
// reader library: this program runs from a folder that holds QK_KeyDev.dll,
// QK_CardCmd.dll and Pemoex.dll but no qkreader.dll.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "dll/keydev_dll.h"
#include "watch/crash_exit_win32.h"
#include "watch/readers.h"

namespace {

constexpr DWORD kQuietMilliseconds = 1200;
constexpr DWORD kPatienceMilliseconds = 10000;

std::atomic<int> g_calls{0};
void Callback(int32_t) { g_calls.fetch_add(1); }

bool KeyDevMapped() { return GetModuleHandleA("QK_KeyDev.dll") != nullptr; }

TEST(WatchWithoutReaderLibrary, ReturnsZeroAndNeverCallsBack) {
  HMODULE reader = LoadLibraryA("qkreader.dll");
  if (reader != nullptr) FreeLibrary(reader);
  ASSERT_EQ(reader, nullptr) << "qkreader.dll is reachable from this folder";

  KeyDevDll dll;
  ASSERT_TRUE(dll.Load());
  ASSERT_NE(dll.WaiteForChange, nullptr);
  EXPECT_EQ(dll.WaiteForChange(Callback), QK_OK);
  EXPECT_EQ(dll.WaiteForChange(Callback), QK_OK);

  watch_test::SetExtraReaders(2);
  Sleep(kQuietMilliseconds);
  watch_test::SetExtraReaders(0);
  Sleep(kQuietMilliseconds);
  EXPECT_EQ(g_calls.load(), 0);

  // The watchers ended at their first check and released the DLL.
  dll.Unload();
  const ULONGLONG deadline = GetTickCount64() + kPatienceMilliseconds;
  while (KeyDevMapped() && GetTickCount64() < deadline) Sleep(5);
  EXPECT_FALSE(KeyDevMapped());
}

}  // namespace
