// How the x64 QK_KeyDev.dll reaches the vendor libraries: loaded by the
// first call that needs them, never while the DLL attaches, the choice kept
// until the DLL detaches, released then; without them every call fails as
// it does without a token.
//
// The program and its QK_KeyDev.dll sit in a folder of their own, without
// the vendor libraries; the virtual token's DLLs wait in folders beside it
// (with-reader, without-reader, and incomplete: a QK_CardCmd.dll without
// the exports the library binds), which a test puts on the search path
// (SetDllDirectory) at the moment it means them to be found. The program
// does not import the virtual token, so that nothing but the DLL loads it;
// the token is the default one of the test's fresh image folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/keydev_dll.h"
#include "support/result_names.h"

namespace {

constexpr uint32_t kDefaultToken = 0x20250001;  // the default token of a fresh folder, in slot 0
const char *const kVendorLibraries[] = {"QK_CardCmd.dll", "Pemoex.dll", "qkreader.dll"};

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\'));
}

bool Loaded(const char *name) { return GetModuleHandleA(name) != nullptr; }

void QK_CALLBACK IgnoreChange(int32_t) {}

class VendorRouteTest : public ::testing::Test {
 protected:
  void TearDown() override {
    dll.Unload();
    SetDllDirectoryA(nullptr);
    for (const char *name : kVendorLibraries) EXPECT_FALSE(Loaded(name)) << name << " left loaded";
  }

  // The vendor libraries of this folder beside the program are found from
  // now on; null: none are.
  static void FindVendorLibrariesIn(const char *folder) {
    ASSERT_TRUE(SetDllDirectoryA(folder == nullptr ? nullptr : (ProgramFolder() + "\\" + folder).c_str()));
  }

  // A function of the virtual token's control interface, from the
  // QK_CardCmd.dll that the library loaded.
  template <typename Fn>
  static Fn Control(const char *name) {
    const HMODULE cardLibrary = GetModuleHandleA("QK_CardCmd.dll");
    return cardLibrary == nullptr ? nullptr
                                  : reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(cardLibrary, name)));
  }

  // Every function that looks for a token, called for the default token,
  // with its result and outputs one a line. (TK_WaiteForChange is not among
  // them: with a reader library it starts a watcher, which keeps the DLL
  // loaded until a reader changes.)
  std::vector<std::string> EveryCall() {
    std::vector<std::string> lines;
    auto add = [&](const char *call, int32_t code, const std::string &outputs = "") {
      lines.push_back(std::string(call) + ": " + qk_test::CodeText(code) + outputs);
    };
    const uint32_t t = kDefaultToken;
    int32_t code = 0;
    int32_t slots[4] = {-1, -1, -1, -1}, count = -1;
    code = dll.EnumDevice(slots, &count);
    add("TK_EnumDevice", code, " count " + std::to_string(count));
    uint32_t id = 7;
    code = dll.ConnectDev(0, &id);
    add("TK_ConnectDev", code, " id " + std::to_string(id));
    add("TK_CreateFile", dll.CreateFile(t, 1, 0, 0, 0, 10));
    const uint8_t data[4] = {1, 2, 3, 4};
    add("TK_WriteFile", dll.WriteFile(t, 1, data, 4));
    int32_t length = -1;
    code = dll.ReadFile(t, 1, nullptr, &length);
    add("TK_ReadFile", code, " length " + std::to_string(length));
    int32_t exists = -1;
    code = dll.HasFileExist(t, 1, &exists);
    add("TK_HasFileExist", code, " exists " + std::to_string(exists));
    add("TK_DeleteFile", dll.DeleteFile(t, 1));
    add("TK_VerifyUserPin", dll.VerifyUserPin(t, "123456"));
    add("TK_ChangeUserPin", dll.ChangeUserPin(t, "123456", "123456"));
    add("TK_ReWriteUserPin", dll.ReWriteUserPin(t, "12345678", "123456"));
    add("TK_VerifySOPin", dll.VerifySOPin(t, "12345678"));
    add("TK_ChangeSOPin", dll.ChangeSOPin(t, "12345678", "12345678"));
    char serial[9] = "unset";
    code = dll.GetSerial(t, serial);
    add("TK_GetSerial", code, std::string(" ") + serial);
    uint32_t size = 7;
    code = dll.GetTotalSize(t, &size);
    add("TK_GetTotalSize", code, " " + std::to_string(size));
    size = 7;
    code = dll.GetFreeSize(t, &size);
    add("TK_GetFreeSize", code, " " + std::to_string(size));
    add("TK_Erase", dll.Erase(t));
    add("TK_CheckStructure", dll.CheckStructure(t));
    add("TK_RegAllCertToIE", dll.RegAllCertToIE(t));
    add("TK_RegCertToIE", dll.RegCertToIE(t, "Nobody"));
    add("TK_UnRegAllCertFromIE", dll.UnRegAllCertFromIE(t));
    add("TK_UnRegCertFromIE", dll.UnRegCertFromIE(t, "Nobody"));
    int32_t value = -1;
    code = dll.GetPinInfo(t, 0, &value);
    add("TK_GetPinInfo", code, " " + std::to_string(value));
    add("TK_ClearSecureState", dll.ClearSecureState());
    add("TK_DisconnectDev", dll.DisconnectDev(t));
    return lines;
  }

  // What EveryCall gives when no token can be found.
  static std::vector<std::string> AsWithNoToken() {
    const std::string none = qk_test::CodeText(QK_E_NO_DEVICE);
    return {"TK_EnumDevice: " + qk_test::CodeText(QK_OK) + " count 0",
            "TK_ConnectDev: " + qk_test::CodeText(QK_E_CONNECT) + " id 0",
            "TK_CreateFile: " + none,
            "TK_WriteFile: " + none,
            "TK_ReadFile: " + none + " length -1",
            "TK_HasFileExist: " + none + " exists 0",
            "TK_DeleteFile: " + none,
            "TK_VerifyUserPin: " + none,
            "TK_ChangeUserPin: " + none,
            "TK_ReWriteUserPin: " + none,
            "TK_VerifySOPin: " + none,
            "TK_ChangeSOPin: " + none,
            "TK_GetSerial: " + none + " unset",
            "TK_GetTotalSize: " + none + " 0",
            "TK_GetFreeSize: " + none + " 0",
            "TK_Erase: " + none,
            "TK_CheckStructure: " + none,
            "TK_RegAllCertToIE: " + none,
            "TK_RegCertToIE: " + none,
            "TK_UnRegAllCertFromIE: " + none,
            "TK_UnRegCertFromIE: " + none,
            "TK_GetPinInfo: " + none + " -1",
            "TK_ClearSecureState: " + qk_test::CodeText(QK_OK),
            "TK_DisconnectDev: " + qk_test::CodeText(QK_OK)};
  }

  KeyDevDll dll;
};

TEST_F(VendorRouteTest, NothingIsLoadedBeforeTheFirstCallAndAllIsReleasedAtDetach) {
  FindVendorLibrariesIn("with-reader");
  ASSERT_TRUE(dll.Load());
  for (const char *name : kVendorLibraries) EXPECT_FALSE(Loaded(name)) << name << " loaded while the DLL attached";
  int32_t count = 0;
  EXPECT_CODE(dll.EnumDevice(nullptr, &count), QK_OK);
  EXPECT_EQ(count, 1);
  for (const char *name : kVendorLibraries) EXPECT_TRUE(Loaded(name)) << name << " not loaded by the first call";
  dll.Unload();
  for (const char *name : kVendorLibraries) EXPECT_FALSE(Loaded(name)) << name << " not released at detach";
}

TEST_F(VendorRouteTest, WithoutVendorLibrariesEveryCallFailsAsWithNoTokenUntilDetach) {
  FindVendorLibrariesIn(nullptr);
  ASSERT_TRUE(dll.Load());
  EXPECT_EQ(EveryCall(), AsWithNoToken());
  EXPECT_CODE(dll.WaiteForChange(IgnoreChange), QK_OK);
  // Vendor libraries that can be found later are not taken: the choice of
  // the first call holds until detach.
  FindVendorLibrariesIn("with-reader");
  EXPECT_EQ(EveryCall(), AsWithNoToken());
  EXPECT_FALSE(Loaded("QK_CardCmd.dll"));
  dll.Unload();
  EXPECT_FALSE(Loaded("QK_KeyDev.dll")) << "TK_WaiteForChange started a watcher without a reader library";

  // Loaded again, the library finds them; with the token pulled, every call
  // answers as it did without vendor libraries.
  ASSERT_TRUE(dll.Load());
  int32_t count = 0;
  ASSERT_CODE(dll.EnumDevice(nullptr, &count), QK_OK);
  EXPECT_EQ(count, 1);
  const auto pull = Control<int (*)(int)>("VtPullToken");
  const auto plugBack = Control<int (*)(int, int)>("VtPlugBackToken");
  ASSERT_NE(pull, nullptr);
  ASSERT_NE(plugBack, nullptr);
  ASSERT_EQ(pull(0), 0);
  EXPECT_EQ(EveryCall(), AsWithNoToken());
  ASSERT_EQ(plugBack(0, 0), 0);
}

TEST_F(VendorRouteTest, AnIncompleteCardLibraryIsNotTakenAndNotKept) {
  FindVendorLibrariesIn("incomplete");
  ASSERT_TRUE(dll.Load());
  EXPECT_EQ(EveryCall(), AsWithNoToken());
  for (const char *name : kVendorLibraries) EXPECT_FALSE(Loaded(name)) << name << " kept by a route not taken";
}

TEST_F(VendorRouteTest, TheReaderLibraryIsDecidedWithTheFirstCallAndKeptUntilDetach) {
  FindVendorLibrariesIn("without-reader");
  ASSERT_TRUE(dll.Load());
  uint32_t id = 0;
  ASSERT_CODE(dll.ConnectDev(0, &id), QK_OK);
  ASSERT_EQ(id, kDefaultToken);
  // The first call found no reader library; one that can be found now is
  // not taken by the first function that needs it.
  FindVendorLibrariesIn("with-reader");
  EXPECT_CODE(dll.RegCertToIE(id, "Nobody"), QK_E_REGISTER_CERTS) << "the device name needs the reader library";
  EXPECT_FALSE(Loaded("qkreader.dll"));
  dll.Unload();

  ASSERT_TRUE(dll.Load());
  EXPECT_CODE(dll.RegCertToIE(id, "Nobody"), QK_OK);
  EXPECT_TRUE(Loaded("qkreader.dll"));
  EXPECT_CODE(dll.UnRegAllCertFromIE(id), QK_OK) << "the reader's records, made just now, go again";
}

TEST_F(VendorRouteTest, FirstCallsOnManyThreadsAllFindTheToken) {
  FindVendorLibrariesIn("with-reader");
  ASSERT_TRUE(dll.Load());
  constexpr int kThreads = 8;
  std::atomic<int> ready{0}, found{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      char serial[9] = {};
      if (dll.GetSerial(kDefaultToken, serial) == QK_OK) found.fetch_add(1);
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(found.load(), kThreads);
}

}  // namespace
