// The x64 QK_KeyDev.dll on the bridge route: no x64 vendor library on the
// search path, qkbridge32.exe and the 32-bit virtual token beside the DLL.
// The program reaches the image folder through the x64 virtual token's
// control interface (vtoken_control.dll); the card commands reach the
// token through the bridge, whose virtual token is another process's.
//
// Shown here: the bridge is killed between calls and before each card
// command of the calls that change the token (QK_VTOKEN_END_AT_COMMAND in
// the bridge's environment: it ends as if killed when its N-th command
// comes), and what that leaves; the bridge ends with its client and when
// the DLL is unloaded; the watch through the bridge; and qkbridge32.exe
// refusing a channel it was not given, or one that names another client.
#include <windows.h>
// windows.h names CreateFile as a macro; the table of functions keeps its
// own name.
#undef CreateFile
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "faults/token_state.h"
#include "platform/bridge_channel_win32.h"
#include "support/keydev_dll.h"
#include "support/result_names.h"
#include "vtoken_control.h"

namespace {

constexpr uint32_t kDevice = 0x5EE9F00D;
constexpr char kUserPin[] = "123456";
constexpr char kSoPin[] = "12345678";
const uint8_t kNotACert[] = {0x30, 0x03, 0x02, 0x01, 0x05};

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\'));
}

// The bridges this process (or pid) started that are still running.
std::vector<DWORD> BridgesOf(DWORD parent = GetCurrentProcessId()) {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && _stricmp(entry.szExeFile, "qkbridge32.exe") == 0) {
      // A process that ended but is still listed is not running.
      HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
      if (process != nullptr) {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) found.push_back(entry.th32ProcessID);
        CloseHandle(process);
      }
    }
  }
  CloseHandle(snapshot);
  return found;
}

bool Ends(DWORD pid, DWORD ms) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

void KillBridges() {
  for (DWORD pid : BridgesOf()) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) continue;
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
}

// A program run to its end: its exit code, or -1 when it did not start.
int RunBridge(const std::string &arguments, bool inherit = false, DWORD *pid = nullptr) {
  const std::string path = ProgramFolder() + "\\qkbridge32.exe";
  std::string commandLine = "\"" + path + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, inherit, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info))
    return -1;
  if (pid != nullptr) *pid = info.dwProcessId;
  DWORD code = 0;
  if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 9);
    code = 0xDEAD;
  } else {
    GetExitCodeProcess(info.hProcess, &code);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

class BridgeRoute : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(dll.Load()) << "QK_KeyDev.dll did not load"; }
  static void TearDownTestSuite() { dll.Unload(); }

  void SetUp() override {
    SetEnvironmentVariableA("QK_VTOKEN_END_AT_COMMAND", nullptr);
    SetEnvironmentVariableA("QK_VTOKEN_END_ONCE", nullptr);
    static const uint8_t kSerial[4] = {0x5E, 0xE9, 0xF0, 0x0D};
    ASSERT_EQ(VtResetFolder(0), VT_OK);
    ASSERT_EQ(VtPlugTokenEx(0, kDevice, kSerial, "QKVT\\Bridge Reader\\5EE9F00D"), VT_OK);
    ASSERT_EQ(VtPersonalise(0, kUserPin, kSoPin), VT_OK);
    dll.DisconnectDev(1);
  }

  void TearDown() override {
    SetEnvironmentVariableA("QK_VTOKEN_END_AT_COMMAND", nullptr);
    SetEnvironmentVariableA("QK_VTOKEN_END_ONCE", nullptr);
    EXPECT_LE(BridgesOf().size(), 1u) << "a bridge was left behind";
  }

  inline static KeyDevDll dll;
};

TEST_F(BridgeRoute, CarriesTheCallsToTheThirtyTwoBitToken) {
  uint32_t id = 0;
  ASSERT_CODE(dll.ConnectDev(0, &id), 0);
  EXPECT_EQ(id, kDevice);
  EXPECT_EQ(BridgesOf().size(), 1u) << "one bridge per process";
  EXPECT_EQ(GetModuleHandleA("QK_CardCmd.dll"), nullptr) << "no vendor library in this process";
  char serial[9] = {};
  ASSERT_CODE(dll.GetSerial(kDevice, serial), 0);
  EXPECT_STREQ(serial, "5EE9F00D");
  ASSERT_CODE(dll.CreateFile(kDevice, 7, 0, 0, 0, 4096), 0);
  std::vector<uint8_t> data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  ASSERT_CODE(dll.WriteFile(kDevice, 7, data.data(), 4096), 0);
  std::vector<uint8_t> back(4096);
  int32_t length = 0;
  ASSERT_CODE(dll.ReadFile(kDevice, 7, back.data(), &length), 0);
  EXPECT_EQ(length, 4096);
  EXPECT_EQ(back, data);
  // What the bridge's token keeps, the test's own control interface reads.
  std::vector<uint8_t> image(65536);
  uint32_t size = 0;
  ASSERT_EQ(VtReadFile(0, "AD01/DDFA/EF01", image.data(), static_cast<uint32_t>(image.size()), &size), VT_OK);
  ASSERT_GE(size, 4096u + 2);
  EXPECT_EQ(image[0] << 8 | image[1], 4096) << "the sized file's length";
  EXPECT_EQ(0, std::memcmp(image.data() + 2, data.data(), data.size()));
}

// The bridge inherits its channel and nothing else: an inheritable event of
// the application, made before the bridge starts, is not among its handles.
TEST_F(BridgeRoute, TheBridgeInheritsOnlyItsChannel) {
  KillBridges();
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE mine = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(mine, nullptr);
  uint32_t id = 0;
  ASSERT_CODE(dll.ConnectDev(0, &id), 0);
  const std::vector<DWORD> bridges = BridgesOf();
  ASSERT_EQ(bridges.size(), 1u);
  HANDLE bridge = OpenProcess(PROCESS_DUP_HANDLE, FALSE, bridges[0]);
  ASSERT_NE(bridge, nullptr);
  // Whatever the bridge holds under the event's handle value, if anything:
  // set it, and the application's event must stay unset.
  HANDLE copy = nullptr;
  if (DuplicateHandle(bridge, mine, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    SetEvent(copy);
    CloseHandle(copy);
  }
  EXPECT_EQ(WaitForSingleObject(mine, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the bridge inherited the event";
  CloseHandle(bridge);
  CloseHandle(mine);
}

// Calls from several threads at once: each has a room of the channel, or
// waits for one; every one gets its own answers.
TEST_F(BridgeRoute, ThreadsShareTheBridge) {
  ASSERT_CODE(dll.CreateFile(kDevice, 1, 0, 0, 0, 64), 0);
  const uint8_t content[] = "shared by sixteen threads";
  ASSERT_CODE(dll.WriteFile(kDevice, 1, content, sizeof content), 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        uint8_t back[64] = {};
        int32_t length = 0;
        char serial[9] = {};
        if (dll.ReadFile(kDevice, 1, back, &length) != 0 || length != sizeof content ||
            std::memcmp(back, content, sizeof content) != 0 || dll.GetSerial(kDevice, serial) != 0)
          ++failures;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(BridgesOf().size(), 1u);
}

TEST_F(BridgeRoute, ABridgeKilledBetweenCallsIsReplacedByTheNextCall) {
  uint32_t id = 0;
  ASSERT_CODE(dll.ConnectDev(0, &id), 0);
  const std::vector<DWORD> first = BridgesOf();
  ASSERT_EQ(first.size(), 1u);
  KillBridges();
  ASSERT_CODE(dll.ConnectDev(0, &id), 0) << "the next call starts a new bridge";
  const std::vector<DWORD> second = BridgesOf();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  EXPECT_TRUE(Ends(first[0], 0));
}

// The bridge killed before each card command of a call that changes the
// token: the call fails as with a pulled token (its failure code, or 103
// while it looks the token up) and the token holds each item as before or
// as after the call, or, killed after its change was whole, the call
// succeeds and the change is kept; the bridge is gone, and the next calls
// work on a new one.
struct KillCase {
  const char *name;
  std::function<void()> prepare;
  std::function<int32_t()> call;
  std::set<int32_t> failures;
  std::set<std::string> mixed;
};

TEST_F(BridgeRoute, KilledBeforeEachCommandOfTheCallsThatChangeTheToken) {
  const std::vector<uint8_t> data(300, 0xA5);
  const std::string once = ProgramFolder() + "\\bridge-ended-once";
  auto verifyBoth = [] {
    dll.VerifyUserPin(kDevice, kUserPin);
    dll.VerifySOPin(kDevice, kSoPin);
  };
  const KillCase cases[] = {
      {"TK_WriteFile", verifyBoth,
       [&] { return dll.WriteFile(kDevice, 2, data.data(), static_cast<int32_t>(data.size())); }, {126, 103},
       {"EF AD01/DDFA/EF02"}},
      {"TK_CreateFile", verifyBoth, [] { return dll.CreateFile(kDevice, 9, 2, 2, 2, 500); }, {123, 103}, {}},
      {"TK_DeleteFile", verifyBoth, [] { return dll.DeleteFile(kDevice, 2); }, {130, 103}, {}},
      {"TK_RegAllCertToIE", [] {}, [] { return dll.RegAllCertToIE(kDevice); }, {0, 132, 103}, {}},
  };
  // The token of every run: two files, the second behind the user PIN.
  ASSERT_EQ(VtPutContainer(0, 0, 0, "BridgeBox", kNotACert, sizeof kNotACert, kNotACert, sizeof kNotACert), VT_OK);
  verifyBoth();
  ASSERT_CODE(dll.CreateFile(kDevice, 1, 0, 0, 0, 200), 0);
  ASSERT_CODE(dll.CreateFile(kDevice, 2, 2, 2, 2, 300), 0);
  ASSERT_CODE(dll.WriteFile(kDevice, 2, data.data(), 100), 0);
  dll.DisconnectDev(1);
  sweep::SavedImage ready;
  ASSERT_TRUE(ready.Save());

  for (const KillCase &c : cases) {
    SCOPED_TRACE(c.name);
    KillBridges();
    ASSERT_TRUE(ready.Restore());
    const sweep::TokenState before = sweep::ReadTokenState();
    c.prepare();
    ASSERT_CODE(c.call(), 0);
    const sweep::TokenState after = sweep::ReadTokenState();
    dll.DisconnectDev(1);

    bool completed = false;
    for (uint32_t n = 1; !completed && n < 200; ++n) {
      SCOPED_TRACE("bridge killed before command " + std::to_string(n));
      KillBridges();
      ASSERT_TRUE(ready.Restore());
      c.prepare();  // PIN proofs, on a bridge that is not to end
      DeleteFileA(once.c_str());
      SetEnvironmentVariableA("QK_VTOKEN_END_AT_COMMAND", std::to_string(n).c_str());
      SetEnvironmentVariableA("QK_VTOKEN_END_ONCE", once.c_str());
      KillBridges();  // the next call starts a bridge with the switch
      const int32_t result = c.call();
      SetEnvironmentVariableA("QK_VTOKEN_END_AT_COMMAND", nullptr);
      SetEnvironmentVariableA("QK_VTOKEN_END_ONCE", nullptr);
      const bool ended = GetFileAttributesA(once.c_str()) != INVALID_FILE_ATTRIBUTES;
      DeleteFileA(once.c_str());
      if (!ended) {
        // Past the call's last command: it ran whole.
        EXPECT_CODE(result, 0);
        completed = true;
        continue;
      }
      const sweep::TokenState now = sweep::ReadTokenState();
      if (result == 0) {
        // Killed after the change was whole (its last directory write
        // has more data commands than the change needs): success, and
        // kept.
        EXPECT_TRUE(now == after) << "success reported, but the change is not whole";
      } else {
        EXPECT_TRUE(c.failures.count(result) != 0) << "gave " << result;
        EXPECT_EQ(sweep::UnexplainedItems(before, after, now, c.mixed), "");
      }
      EXPECT_LE(BridgesOf().size(), 1u) << "the killed bridge, or another, left behind";
      EXPECT_CODE(dll.CheckStructure(kDevice), 0) << "the next call, on a new bridge";
      uint32_t free = 0;
      EXPECT_CODE(dll.GetFreeSize(kDevice, &free), 0);
      dll.DisconnectDev(1);
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
  }
  KillBridges();
  ASSERT_TRUE(ready.Restore());
  dll.UnRegAllCertFromIE(kDevice);
}

void QK_CALLBACK Changed(int32_t change);
std::atomic<int32_t> g_change{0};
void QK_CALLBACK Changed(int32_t change) { g_change = change; }

TEST_F(BridgeRoute, TheWatchListsTheReadersThroughTheBridge) {
  g_change = 0;
  const int readers = VtExtraReaders();
  ASSERT_CODE(dll.WaiteForChange(Changed), 0);  // the first count is taken before it returns
  ASSERT_EQ(VtSetExtraReaders(readers + 1), VT_OK);
  for (int i = 0; i < 100 && g_change == 0; ++i) Sleep(50);
  EXPECT_EQ(g_change.load(), 1);
  ASSERT_EQ(VtSetExtraReaders(readers), VT_OK);
}

// Its client gone, the bridge ends: the library unloaded (the channel
// closed), and the client process killed.
TEST_F(BridgeRoute, TheBridgeEndsWithItsChannelAndItsClient) {
  uint32_t id = 0;
  ASSERT_CODE(dll.ConnectDev(0, &id), 0);
  std::vector<DWORD> bridges = BridgesOf();
  ASSERT_EQ(bridges.size(), 1u);
  dll.Unload();
  EXPECT_TRUE(Ends(bridges[0], 10000)) << "the bridge outlived the library";
  ASSERT_TRUE(dll.Load());

  // This program once more, holding a bridge, then killed.
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string commandLine = std::string("\"") + self + "\" --gtest_filter=BridgeClient.HoldsABridgeUntilKilled";
  SetEnvironmentVariableA("QK_TEST_BRIDGE_CLIENT", "1");
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  const BOOL started = CreateProcessA(self, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &child);
  SetEnvironmentVariableA("QK_TEST_BRIDGE_CLIENT", nullptr);
  ASSERT_TRUE(started);
  std::vector<DWORD> childBridges;
  for (int i = 0; i < 200 && childBridges.empty(); ++i) {
    Sleep(50);
    childBridges = BridgesOf(child.dwProcessId);
  }
  TerminateProcess(child.hProcess, 9);
  WaitForSingleObject(child.hProcess, 10000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  ASSERT_EQ(childBridges.size(), 1u) << "the client did not start a bridge";
  EXPECT_TRUE(Ends(childBridges[0], 10000)) << "the bridge outlived its client";
}

TEST(BridgeClient, HoldsABridgeUntilKilled) {
  char flag[4] = {};
  if (GetEnvironmentVariableA("QK_TEST_BRIDGE_CLIENT", flag, sizeof flag) == 0) {
    GTEST_SKIP() << "the client of TheBridgeEndsWithItsChannelAndItsClient";
  }
  KeyDevDll client;
  ASSERT_TRUE(client.Load());
  uint32_t id = 0;
  client.ConnectDev(0, &id);
  Sleep(60000);
}

// Without a bridge that serves: none beside the DLL, one that is no
// program, one that finds no vendor libraries. Every function answers as
// without a token, and no bridge is left running. (Copies of the DLL under
// names of their own, each in a folder of its own beside the program.)
TEST_F(BridgeRoute, WithoutABridgeThatServesEveryFunctionAnswersAsWithoutAToken) {
  struct Case {
    const char *folder;
    const char *bridge;  // what stands as qkbridge32.exe, or null
  };
  const Case cases[] = {{"no-bridge", nullptr}, {"not-a-program", "text"}, {"no-vendor", "qkbridge32.exe"}};
  const std::string here = ProgramFolder();
  const std::vector<DWORD> running = BridgesOf();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = here + "\\" + c.folder;
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string dll = folder + "\\QK_KeyDev_" + c.folder + ".dll";
    ASSERT_TRUE(CopyFileA((here + "\\QK_KeyDev.dll").c_str(), dll.c_str(), FALSE));
    const std::string bridge = folder + "\\qkbridge32.exe";
    DeleteFileA(bridge.c_str());
    if (c.bridge != nullptr && std::string(c.bridge) == "text") {
      HANDLE file = CreateFileA(bridge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      WriteFile(file, "not a program", 13, &written, nullptr);
      CloseHandle(file);
    } else if (c.bridge != nullptr) {
      ASSERT_TRUE(CopyFileA((here + "\\qkbridge32.exe").c_str(), bridge.c_str(), FALSE));
    }
    KeyDevDll other;
    ASSERT_TRUE(other.Load(dll.c_str()));
    uint32_t id = 0;
    EXPECT_CODE(other.ConnectDev(0, &id), 102);
    int32_t slots[4] = {};
    int32_t count = -1;
    EXPECT_CODE(other.EnumDevice(slots, &count), 0);
    EXPECT_EQ(count, 0);
    char serial[9] = {};
    EXPECT_CODE(other.GetSerial(kDevice, serial), 103);
    other.Unload();
    for (int i = 0; i < 100 && BridgesOf().size() > running.size(); ++i) Sleep(50);
    EXPECT_EQ(BridgesOf(), running) << "a bridge that does not serve was left running";
  }
}

// The channel is the bridge's only way in: a handle value it did not
// inherit, a section that is not a channel, or a channel whose client is
// not the process it names, and it refuses (exit codes 2 and 3) before it
// loads a vendor library or serves anything.
TEST(BridgeProgram, RefusesAChannelItWasNotGiven) {
  EXPECT_EQ(RunBridge(""), 2);
  EXPECT_EQ(RunBridge("not-a-handle"), 2);
  EXPECT_EQ(RunBridge("0"), 2);

  using namespace qk::bridge;
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0, sizeof(ChannelShared),
                                      nullptr);
  ASSERT_NE(section, nullptr);
  auto *channel = static_cast<ChannelShared *>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, sizeof(ChannelShared)));
  ASSERT_NE(channel, nullptr);
  char value[32];
  snprintf(value, sizeof value, "%llx", static_cast<unsigned long long>(ValueOf(section)));

  // Not a channel yet (no header): refused even though inherited.
  EXPECT_EQ(RunBridge(value, true), 2);
  // The handle's value known, the handle not inherited: another process's
  // view of the number reaches nothing.
  HANDLE events[2 * kSlots];
  for (uint32_t i = 0; i < kSlots; ++i) {
    events[2 * i] = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
    events[2 * i + 1] = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
    channel->requestEvents[i] = ValueOf(events[2 * i]);
    channel->answerEvents[i] = ValueOf(events[2 * i + 1]);
  }
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                              SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0));
  channel->clientProcess = ValueOf(self);
  channel->version = kProtocolVersion;
  channel->slots = kSlots;
  channel->magic = kMagic;
  channel->clientPid = GetCurrentProcessId();
  EXPECT_EQ(RunBridge(value, false), 2);
  // A channel that names another process as its client than the one whose
  // handle it carries.
  channel->clientPid = GetCurrentProcessId() + 4;
  EXPECT_EQ(RunBridge(value, true), 3);
  // Of another protocol version.
  channel->clientPid = GetCurrentProcessId();
  channel->version = kProtocolVersion + 1;
  EXPECT_EQ(RunBridge(value, true), 2);

  for (HANDLE event : events) CloseHandle(event);
  CloseHandle(self);
  UnmapViewOfFile(channel);
  CloseHandle(section);
}

}  // namespace
