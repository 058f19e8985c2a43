// The reader change watch through QK_KeyDev.dll on a machine without the
// reader library: this program runs from a folder that holds QK_KeyDev.dll,
// QK_CardCmd.dll and Pemoex.dll but no qkreader.dll.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "support/keydev_dll.h"
#include "support/result_names.h"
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
  EXPECT_CODE(dll.WaiteForChange(Callback), QK_OK);
  EXPECT_CODE(dll.WaiteForChange(Callback), QK_OK);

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

namespace {

// Everything that does not need the reader library works without it; the
// functions that need the device name fail as when the name is unavailable.
TEST(LibraryWithoutReaderLibrary, LoadsAndWorks) {
  ASSERT_TRUE(watch_test::ResetReaders());
  KeyDevDll dll;
  ASSERT_TRUE(dll.Load());
  int32_t slots[4] = {};
  int32_t count = 0;
  EXPECT_CODE(dll.EnumDevice(slots, &count), QK_OK);
  ASSERT_GE(count, 1);
  uint32_t id = 0;
  ASSERT_CODE(dll.ConnectDev(slots[0], &id), QK_OK);
  EXPECT_CODE(dll.CheckStructure(id), QK_OK);
  char serial[9] = {};
  EXPECT_CODE(dll.GetSerial(id, serial), QK_OK);
  EXPECT_CODE(dll.RegAllCertToIE(id), QK_E_REGISTER_CERTS);
  EXPECT_CODE(dll.UnRegAllCertFromIE(id), QK_E_UNREGISTER_CERTS);
  dll.Unload();
}

}  // namespace
