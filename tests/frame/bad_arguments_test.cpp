// Every export called as a careless or hostile application calls it: every
// pointer argument null, integers at and beyond their bounds, PIN and
// subject texts of the largest length and longer, terminated and
// unterminated, ending right before a page the process may not touch, and
// outputs that end there too. Each case must answer a code of its
// function's table, must not crash, must spend no PIN try, and where the
// argument checks decide must send nothing to the card; afterwards the token
// is as it was and works.
//
// The table runs against a bare token (no store, no certificate, no PIN
// proven) and against one in use: 16-byte user and SO PINs, so that the
// longest texts at a guarded page are the right ones for its DeviceId, both
// proven, a store of files, and a real certificate published, whose subject
// the texts are compared with.
//
// One source for both builds: natively against the host library, under
// Wine against QK_KeyDev.dll bound by export number.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/guarded_memory.h"
#include "test_certs.h"
#include "vtoken_control.h"

#if defined(_WIN32)
#include <wincrypt.h>

#include "support/dll_fixture.h"
using Fixture = DllTest;
#else
#include "support/keydev_functions.h"
#include "support/library_fixture.h"
#include "support/stand_ins.h"
using Fixture = LibraryTest;
#endif

namespace {

class BadArguments : public Fixture {
 protected:
  static const KeyDevFunctions &api() {
#if defined(_WIN32)
    return dll;
#else
    static const KeyDevFunctions linked = LinkedKeyDev();
    return linked;
#endif
  }
};

constexpr uint32_t kAbsentDevice = 0x0BADF00D;  // no token reports it

struct Case {
  std::string what;
  std::function<int32_t()> call;
  std::vector<int32_t> codes;  // the codes the case may answer
  bool beforeCard;             // decided by the argument checks: no card traffic
  std::function<bool()> after = nullptr;  // what the outputs must hold afterwards
};

std::string CodeList(const std::vector<int32_t> &codes) {
  std::string text;
  for (int32_t c : codes) text += (text.empty() ? "" : " or ") + qk_test::CodeText(c);
  return text;
}

// Both PINs of the token keep all their tries.
std::string TriesSpent() {
  std::string spent;
  for (const int which : {VT_PIN_USER, VT_PIN_SO}) {
    int left = 0, max = 0;
    if (VtGetPinTries(0, "AD01", which, &left, &max) != VT_OK || left != max)
      spent += std::string(which == VT_PIN_USER ? "user" : "SO") + " PIN " + std::to_string(left) + " of " +
               std::to_string(max) + " tries left; ";
  }
  return spent;
}

// Every case of the table, then the extra ones, against the token in slot
// 0 with DeviceId a.
void RunTable(const KeyDevFunctions &f, uint32_t a, const std::vector<Case> &extra) {

  // PIN texts: the longest that passes, one too long, and texts that never
  // end before the guard page.
  GuardedText user16(16, '1', true), so16(16, '8', true), user2(2, '2', true), so1(1, 's', true);
  GuardedText long17(17, '7', true), open17(17, '7', false), open4096(4096, '4', false);
  GuardedText open65536(65536, '6', false), long65536(65536, '6', true);
  GuardedText subject4096(4096, 'A', false), subject65536(65536, 'B', false);
  // Outputs of exactly the size the functions promise to write.
  GuardedMemory serial(9), size(4), value(4), slots(16), count(4), id(4), exists(4), length(4);
  GuardedMemory data(65535);
  auto u32 = [](GuardedMemory &m) { return reinterpret_cast<uint32_t *>(m.data()); };
  auto i32 = [](GuardedMemory &m) { return reinterpret_cast<int32_t *>(m.data()); };
  auto idIsZero = [&] { return *u32(id) == 0; };
  auto sizeIsZero = [&] { return *u32(size) == 0; };
  auto existsIsZero = [&] { return *i32(exists) == 0; };

  const std::vector<Case> cases = {
      // Device sessions: slots out of range reach CosOpen, which finds none.
      {"ConnectDev null output", [&] { return f.ConnectDev(0, nullptr); }, {102}, true},
      {"ConnectDev slot -1", [&] { return f.ConnectDev(-1, u32(id)); }, {102}, false, idIsZero},
      {"ConnectDev slot 4", [&] { return f.ConnectDev(4, u32(id)); }, {102}, false, idIsZero},
      {"ConnectDev slot INT_MAX", [&] { return f.ConnectDev(INT_MAX, u32(id)); }, {102}, false, idIsZero},
      {"ConnectDev slot INT_MIN", [&] { return f.ConnectDev(INT_MIN, u32(id)); }, {102}, false, idIsZero},
      {"DisconnectDev 0", [&] { return f.DisconnectDev(0); }, {103}, true},
      {"DisconnectDev 0xFFFFFFFF", [&] { return f.DisconnectDev(0xFFFFFFFF); }, {0}, true},
      {"EnumDevice all null", [&] { return f.EnumDevice(nullptr, nullptr); }, {0}, true},
      {"EnumDevice null count", [&] { return f.EnumDevice(i32(slots), nullptr); }, {0}, true},
      {"EnumDevice null slots", [&] { return f.EnumDevice(nullptr, i32(count)); }, {0}, false,
       [&] { return *i32(count) == 1; }},
      {"EnumDevice outputs at the guard", [&] { return f.EnumDevice(i32(slots), i32(count)); }, {0}, false,
       [&] { return *i32(count) == 1 && *i32(slots) == 0; }},

      // The file store: FileIds, conditions, sizes and lengths at and past
      // their bounds, checked in the order the functions give.
      {"CreateFile FileId 0x10000", [&] { return f.CreateFile(a, 0x10000, 0, 0, 0, 16); }, {124}, true},
      {"CreateFile FileId 0xFFFFFFFF, DeviceId 0", [&] { return f.CreateFile(0, 0xFFFFFFFF, 9, 9, 9, 0xFFFFFFFF); },
       {124}, true},
      {"CreateFile delete condition 3", [&] { return f.CreateFile(a, 1, 3, 0, 0, 16); }, {125}, true},
      {"CreateFile read condition 0xFFFFFFFF", [&] { return f.CreateFile(a, 1, 0, 0xFFFFFFFF, 0, 16); }, {125}, true},
      {"CreateFile write condition 3", [&] { return f.CreateFile(a, 1, 0, 0, 3, 16); }, {125}, true},
      {"CreateFile size 65406", [&] { return f.CreateFile(a, 1, 0, 0, 0, 65406); }, {123}, true},
      {"CreateFile size 0xFFFFFFFF", [&] { return f.CreateFile(a, 1, 0, 0, 0, 0xFFFFFFFF); }, {123}, true},
      {"CreateFile the largest arguments, DeviceId 0", [&] { return f.CreateFile(0, 0xFFFF, 2, 2, 2, 65405); },
       {103}, true},
      {"WriteFile FileId 0x10000", [&] { return f.WriteFile(a, 0x10000, data.data(), 1); }, {124}, true},
      {"WriteFile length -1", [&] { return f.WriteFile(a, 1, data.data(), -1); }, {126}, true},
      {"WriteFile length INT_MIN", [&] { return f.WriteFile(a, 1, data.data(), INT_MIN); }, {126}, true},
      {"WriteFile length 65536", [&] { return f.WriteFile(a, 1, data.data(), 65536); }, {126}, true},
      {"WriteFile length INT_MAX", [&] { return f.WriteFile(a, 1, data.data(), INT_MAX); }, {126}, true},
      {"WriteFile null data, length 1", [&] { return f.WriteFile(a, 1, nullptr, 1); }, {126}, true},
      {"WriteFile null data, length 0, DeviceId 0", [&] { return f.WriteFile(0, 1, nullptr, 0); }, {103}, true},
      {"WriteFile 65535 bytes at the guard, no such file",
       [&] { return f.WriteFile(a, 1, data.data(), 65535); }, {126, 127}, false},
      {"ReadFile FileId 0x10000", [&] { return f.ReadFile(a, 0x10000, nullptr, i32(length)); }, {124}, true},
      {"ReadFile null length", [&] { return f.ReadFile(a, 1, data.data(), nullptr); }, {129}, true},
      {"ReadFile all null", [&] { return f.ReadFile(a, 0xFFFFFFFF, nullptr, nullptr); }, {124}, true},
      {"ReadFile null buffer, DeviceId 0", [&] { return f.ReadFile(0, 1, nullptr, i32(length)); }, {103}, true},
      {"ReadFile null buffer, no such file", [&] { return f.ReadFile(a, 1, nullptr, i32(length)); }, {127, 129}, false},
      {"DeleteFile FileId 0x10000", [&] { return f.DeleteFile(a, 0x10000); }, {124}, true},
      {"DeleteFile FileId 0xFFFFFFFF", [&] { return f.DeleteFile(a, 0xFFFFFFFF); }, {124}, true},
      {"DeleteFile FileId 0xFFFF, DeviceId 0", [&] { return f.DeleteFile(0, 0xFFFF); }, {103}, true},
      {"HasFileExist FileId 0x10000", [&] { return f.HasFileExist(a, 0x10000, i32(exists)); }, {124}, true,
       existsIsZero},
      {"HasFileExist null flag", [&] { return f.HasFileExist(a, 1, nullptr); }, {127}, true},
      {"HasFileExist DeviceId 0", [&] { return f.HasFileExist(0, 0, i32(exists)); }, {103}, true, existsIsZero},
      {"HasFileExist at the guard, no such file", [&] { return f.HasFileExist(a, 1, i32(exists)); }, {127}, false,
       existsIsZero},
      {"GetFreeSize null output", [&] { return f.GetFreeSize(a, nullptr); }, {122}, true},
      {"GetFreeSize DeviceId 0", [&] { return f.GetFreeSize(0, u32(size)); }, {103}, true, sizeIsZero},
      {"GetFreeSize at the guard", [&] { return f.GetFreeSize(a, u32(size)); }, {0}, false},
      {"Erase DeviceId 0", [&] { return f.Erase(0); }, {103}, true},
      {"Erase no such token", [&] { return f.Erase(kAbsentDevice); }, {103}, false},
      {"CheckStructure DeviceId 0", [&] { return f.CheckStructure(0); }, {103}, true},
      {"CheckStructure no such token", [&] { return f.CheckStructure(kAbsentDevice); }, {103}, false},

      // PIN texts: null, empty, one too long, and never ending.
      {"VerifyUserPin null", [&] { return f.VerifyUserPin(a, nullptr); }, {105}, true},
      {"VerifyUserPin empty", [&] { return f.VerifyUserPin(a, ""); }, {105}, true},
      {"VerifyUserPin 1 byte", [&] { return f.VerifyUserPin(a, "1"); }, {105}, true},
      {"VerifyUserPin 17 bytes", [&] { return f.VerifyUserPin(a, long17.get()); }, {105}, true},
      {"VerifyUserPin 17 bytes unterminated", [&] { return f.VerifyUserPin(a, open17.get()); }, {105}, true},
      {"VerifyUserPin 4096 bytes unterminated", [&] { return f.VerifyUserPin(a, open4096.get()); }, {105}, true},
      {"VerifyUserPin 65536 bytes unterminated", [&] { return f.VerifyUserPin(a, open65536.get()); }, {105}, true},
      {"VerifyUserPin 65536 bytes", [&] { return f.VerifyUserPin(a, long65536.get()); }, {105}, true},
      {"VerifyUserPin 16 bytes at the guard, DeviceId 0", [&] { return f.VerifyUserPin(0, user16.get()); }, {103},
       true},
      {"VerifyUserPin 2 bytes at the guard, DeviceId 0", [&] { return f.VerifyUserPin(0, user2.get()); }, {103},
       true},
      {"ChangeUserPin null old", [&] { return f.ChangeUserPin(a, nullptr, "123456"); }, {105}, true},
      {"ChangeUserPin null new", [&] { return f.ChangeUserPin(a, "123456", nullptr); }, {105}, true},
      {"ChangeUserPin old unterminated", [&] { return f.ChangeUserPin(a, open4096.get(), "123456"); }, {105}, true},
      {"ChangeUserPin new unterminated", [&] { return f.ChangeUserPin(a, "123456", open65536.get()); }, {105}, true},
      {"ChangeUserPin both 16 bytes, DeviceId 0", [&] { return f.ChangeUserPin(0, user16.get(), user16.get()); },
       {103}, true},
      {"ReWriteUserPin null SO PIN", [&] { return f.ReWriteUserPin(a, nullptr, "123456"); }, {106}, true},
      {"ReWriteUserPin empty SO PIN", [&] { return f.ReWriteUserPin(a, "", "123456"); }, {106}, true},
      {"ReWriteUserPin SO PIN of 17", [&] { return f.ReWriteUserPin(a, long17.get(), "123456"); }, {106}, true},
      {"ReWriteUserPin SO PIN unterminated, null user PIN",
       [&] { return f.ReWriteUserPin(a, open4096.get(), nullptr); }, {106}, true},
      {"ReWriteUserPin null user PIN", [&] { return f.ReWriteUserPin(a, "12345678", nullptr); }, {105}, true},
      {"ReWriteUserPin user PIN of 1", [&] { return f.ReWriteUserPin(a, "12345678", "1"); }, {105}, true},
      {"ReWriteUserPin user PIN unterminated", [&] { return f.ReWriteUserPin(a, "12345678", open17.get()); }, {105},
       true},
      {"ReWriteUserPin shortest SO, longest user, DeviceId 0",
       [&] { return f.ReWriteUserPin(0, so1.get(), user16.get()); }, {103}, true},
      {"VerifySOPin null", [&] { return f.VerifySOPin(a, nullptr); }, {106}, true},
      {"VerifySOPin empty", [&] { return f.VerifySOPin(a, ""); }, {106}, true},
      {"VerifySOPin 17 bytes", [&] { return f.VerifySOPin(a, long17.get()); }, {106}, true},
      {"VerifySOPin 4096 bytes unterminated", [&] { return f.VerifySOPin(a, open4096.get()); }, {106}, true},
      {"VerifySOPin 65536 bytes unterminated", [&] { return f.VerifySOPin(a, open65536.get()); }, {106}, true},
      {"VerifySOPin 1 byte at the guard, DeviceId 0", [&] { return f.VerifySOPin(0, so1.get()); }, {103}, true},
      {"VerifySOPin 16 bytes at the guard, DeviceId 0", [&] { return f.VerifySOPin(0, so16.get()); }, {103}, true},
      {"ChangeSOPin null old", [&] { return f.ChangeSOPin(a, nullptr, "12345678"); }, {106}, true},
      {"ChangeSOPin null new", [&] { return f.ChangeSOPin(a, "12345678", nullptr); }, {106}, true},
      {"ChangeSOPin empty new", [&] { return f.ChangeSOPin(a, "12345678", ""); }, {106}, true},
      {"ChangeSOPin old unterminated", [&] { return f.ChangeSOPin(a, open65536.get(), "12345678"); }, {106}, true},
      {"ChangeSOPin new unterminated", [&] { return f.ChangeSOPin(a, "12345678", open4096.get()); }, {106}, true},
      {"ChangeSOPin 16 and 1 bytes, DeviceId 0", [&] { return f.ChangeSOPin(0, so16.get(), so1.get()); }, {103},
       true},
      {"GetPinInfo null output", [&] { return f.GetPinInfo(a, 0, nullptr); }, {134}, true},
      {"GetPinInfo kind -1 at the guard", [&] { return f.GetPinInfo(a, -1, i32(value)); }, {0}, false},
      {"GetPinInfo kind INT_MIN at the guard", [&] { return f.GetPinInfo(a, INT_MIN, i32(value)); }, {0}, false},
      {"GetPinInfo kind INT_MAX, DeviceId 0", [&] { return f.GetPinInfo(0, INT_MAX, i32(value)); }, {103}, true},

      // Device information.
      {"GetSerial null output", [&] { return f.GetSerial(a, nullptr); }, {119}, true},
      {"GetSerial null output, no such token", [&] { return f.GetSerial(kAbsentDevice, nullptr); }, {119}, true},
      {"GetSerial DeviceId 0", [&] { return f.GetSerial(0, reinterpret_cast<char *>(serial.data())); }, {103}, true},
      {"GetSerial 9 bytes at the guard", [&] { return f.GetSerial(a, reinterpret_cast<char *>(serial.data())); },
       {0}, false, [&] { return std::strlen(reinterpret_cast<char *>(serial.data())) == 8; }},
      {"GetTotalSize null output", [&] { return f.GetTotalSize(a, nullptr); }, {121}, true},
      {"GetTotalSize DeviceId 0", [&] { return f.GetTotalSize(0, u32(size)); }, {103}, true, sizeIsZero},
      {"GetTotalSize no such token", [&] { return f.GetTotalSize(kAbsentDevice, u32(size)); }, {103}, false,
       sizeIsZero},
      {"GetTotalSize at the guard", [&] { return f.GetTotalSize(a, u32(size)); }, {0}, false},

      // Certificates: a subject that never ends is only compared, never
      // measured.
      {"RegAllCertToIE DeviceId 0", [&] { return f.RegAllCertToIE(0); }, {103}, true},
      {"RegCertToIE null subject", [&] { return f.RegCertToIE(a, nullptr); }, {132}, true},
      {"RegCertToIE null subject, DeviceId 0", [&] { return f.RegCertToIE(0, nullptr); }, {132}, true},
      {"RegCertToIE subject of 4096 unterminated", [&] { return f.RegCertToIE(a, subject4096.get()); }, {0}, false},
      {"RegCertToIE subject of 65536 unterminated, DeviceId 0", [&] { return f.RegCertToIE(0, subject65536.get()); },
       {103}, true},
      {"UnRegAllCertFromIE DeviceId 0", [&] { return f.UnRegAllCertFromIE(0); }, {103}, true},
      {"UnRegCertFromIE null subject", [&] { return f.UnRegCertFromIE(a, nullptr); }, {133}, true},
      {"UnRegCertFromIE DeviceId 0", [&] { return f.UnRegCertFromIE(0, subject4096.get()); }, {103}, true},
      {"UnRegCertFromIE subject of 65536 unterminated", [&] { return f.UnRegCertFromIE(a, subject65536.get()); },
       {0, 133}, false},
      {"ClearSecureState", [&] { return f.ClearSecureState(); }, {0}, true},
      {"WaiteForChange null callback", [&] { return f.WaiteForChange(nullptr); }, {0}, true},
  };

  std::vector<const Case *> all;
  for (const Case &c : cases) all.push_back(&c);
  for (const Case &c : extra) all.push_back(&c);
  for (const Case *c : all) {
    SCOPED_TRACE(c->what);
    VtLogClear();
    const int32_t rc = c->call();
    EXPECT_NE(std::find(c->codes.begin(), c->codes.end(), rc), c->codes.end())
        << c->what << " gave " << qk_test::CodeText(rc) << ", expected " << CodeList(c->codes);
    if (c->beforeCard) {
      EXPECT_EQ(VtLogCount(), 0u) << c->what << " reached the token";
    }
    if (c->after) {
      EXPECT_TRUE(c->after()) << c->what << ": its output";
    }
    EXPECT_EQ(VtOpenHandleCount(), 0) << c->what << " left a card handle open";
    EXPECT_EQ(TriesSpent(), "") << c->what << " spent a PIN try";
  }
}

TEST_F(BadArguments, EveryExportRefusesWithItsOwnCodeAndSurvives) {
  const KeyDevFunctions &f = api();
  const uint32_t a = kDeviceA;
  RunTable(f, a, {});

  // The token is as it was: no store, every PIN try left; and it works.
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA"), 0);
  int left = 0, max = 0;
  ASSERT_EQ(VtGetPinTries(0, "AD01", VT_PIN_USER, &left, &max), VT_OK);
  EXPECT_EQ(left, max);
  ASSERT_EQ(VtGetPinTries(0, "AD01", VT_PIN_SO, &left, &max), VT_OK);
  EXPECT_EQ(left, max);
  EXPECT_CODE(f.VerifyUserPin(a, "123456"), 0);
  EXPECT_CODE(f.CreateFile(a, 0xFFFF, 2, 2, 2, 16), 0);
  EXPECT_CODE(f.WriteFile(a, 0xFFFF, reinterpret_cast<const uint8_t *>("abc"), 3), 0);
  uint8_t back[16] = {};
  int32_t n = 0;
  EXPECT_CODE(f.ReadFile(a, 0xFFFF, back, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::memcmp(back, "abc", 3), 0);
}

// The token in use: what the 16-byte guarded texts hold are its PINs.
constexpr char kUserPin16[] = "1111111111111111";
constexpr char kSoPin16[] = "8888888888888888";
constexpr char kReaderInUse[] = "QKVT\\Bad Arguments\\TokenInUse";

// Its files: FileId, the condition of all three operations, size, content.
struct StoreFile {
  uint32_t fileId;
  uint32_t condition;
  uint32_t size;
  std::vector<uint8_t> content;
};
const std::vector<StoreFile> &FilesInUse() {
  static const std::vector<StoreFile> files = {
      {0x0101, QK_ACCESS_FREE, 300, std::vector<uint8_t>(40, 0x11)},
      {0x0102, QK_ACCESS_USER_PIN, 200, std::vector<uint8_t>(100, 0x22)},
      {0x0103, QK_ACCESS_SO_PIN, 100, std::vector<uint8_t>(20, 0x33)},
  };
  return files;
}

// Every file of the store as the token holds it.
std::string StoreOnToken() {
  std::string text;
  uint16_t fids[64];
  uint32_t count = 0;
  if (VtListDf(0, "AD01/DDFA", fids, 64, &count) != VT_OK) return "no store";
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "AD01/DDFA/%04X", static_cast<unsigned>(fids[i]));
    std::vector<uint8_t> content(0x10000);
    uint32_t size = 0;
    if (VtReadFile(0, path, content.data(), static_cast<uint32_t>(content.size()), &size) != VT_OK) size = 0;
    text += std::string(path) + "=" + std::string(content.begin(), content.begin() + size) + ";";
  }
  return text;
}

// The copies of the certificate with these bytes in the user's "MY".
int PublishedCopies(const std::vector<uint8_t> &der) {
  int copies = 0;
#if defined(_WIN32)
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  if (store == nullptr) return -1;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(store, cert))
    if (cert->cbCertEncoded == der.size() && std::memcmp(cert->pbCertEncoded, der.data(), der.size()) == 0) ++copies;
  CertCloseStore(store, 0);
#else
  for (const stand_ins::StoreCert &cert : stand_ins::StoreCerts()) copies += cert.der == der ? 1 : 0;
#endif
  return copies;
}

TEST_F(BadArguments, AndOnATokenInUse) {
  const KeyDevFunctions &f = api();
  const uint32_t a = kDeviceA;
  const std::vector<uint8_t> &cert = certs_test::AliceDer();  // subject "Alice"
  ASSERT_EQ(VtResetFolder(0), VT_OK);
  ASSERT_EQ(VtPlugTokenEx(0, a, nullptr, kReaderInUse), VT_OK);
  ASSERT_EQ(VtPersonalise(0, kUserPin16, kSoPin16), VT_OK);
  ASSERT_EQ(VtPutContainer(0, 0, 0, "BadArgumentsBox", nullptr, 0, cert.data(), static_cast<uint32_t>(cert.size())),
            VT_OK);
  // "MY" and the registry outlive the test under Wine: what it published
  // is withdrawn whatever happens.
  struct Withdraw {
    const KeyDevFunctions &f;
    uint32_t a;
    ~Withdraw() { f.UnRegAllCertFromIE(a); }
  } withdraw{f, a};
  ASSERT_CODE(f.VerifyUserPin(a, kUserPin16), QK_OK);
  ASSERT_CODE(f.VerifySOPin(a, kSoPin16), QK_OK);
  for (const StoreFile &file : FilesInUse()) {
    const uint32_t c = file.condition;
    ASSERT_CODE(f.CreateFile(a, file.fileId, c, c, c, file.size), QK_OK);
    ASSERT_CODE(f.WriteFile(a, file.fileId, file.content.data(), static_cast<int32_t>(file.content.size())), QK_OK);
  }
  ASSERT_CODE(f.RegAllCertToIE(a), QK_OK);
  ASSERT_EQ(PublishedCopies(cert), 1);
  const std::string storeBefore = StoreOnToken();
  const StoreFile &free = FilesInUse()[0], &userFile = FilesInUse()[1];

  // The longest PINs at the guard, now the right ones; files read into and
  // written from memory that ends there; subjects that end there, compared
  // with the published certificate's.
  GuardedText user16(16, '1', true), so16(16, '8', true);
  GuardedText subject("Alice", true), otherLast("Alicf", false);
  GuardedMemory content(userFile.content.size()), length(4), exists(4), tooLong(65535), own(free.content.size());
  std::memcpy(own.data(), free.content.data(), free.content.size());
  auto i32 = [](GuardedMemory &m) { return reinterpret_cast<int32_t *>(m.data()); };
  auto copies = [&](int n) { return [&cert, n] { return PublishedCopies(cert) == n; }; };
  const std::vector<Case> inUse = {
      // Each PIN changed to itself; then both proven again, which the
      // changes and the table's TK_DisconnectDev undid.
      {"ChangeUserPin both 16 bytes at the guard", [&] { return f.ChangeUserPin(a, user16.get(), user16.get()); },
       {0}, false},
      {"ReWriteUserPin both 16 bytes at the guard", [&] { return f.ReWriteUserPin(a, so16.get(), user16.get()); },
       {0}, false},
      {"ChangeSOPin both 16 bytes at the guard", [&] { return f.ChangeSOPin(a, so16.get(), so16.get()); }, {0},
       false},
      {"VerifyUserPin 16 bytes at the guard", [&] { return f.VerifyUserPin(a, user16.get()); }, {0}, false},
      {"VerifySOPin 16 bytes at the guard", [&] { return f.VerifySOPin(a, so16.get()); }, {0}, false},
      {"WriteFile 65535 bytes at the guard, a file under the user PIN",
       [&] { return f.WriteFile(a, userFile.fileId, tooLong.data(), 65535); }, {126}, false},
      {"WriteFile its own content at the guard", [&] {
         return f.WriteFile(a, free.fileId, own.data(), static_cast<int32_t>(free.content.size()));
       }, {0}, false},
      {"ReadFile a file under the user PIN, as long as the buffer at the guard",
       [&] { return f.ReadFile(a, userFile.fileId, content.data(), i32(length)); }, {0}, false,
       [&] {
         return *i32(length) == static_cast<int32_t>(userFile.content.size()) &&
                std::memcmp(content.data(), userFile.content.data(), userFile.content.size()) == 0;
       }},
      {"ReadFile null buffer, the length at the guard", [&] {
         *i32(length) = -1;
         return f.ReadFile(a, userFile.fileId, nullptr, i32(length));
       }, {0}, false, [&] { return *i32(length) == static_cast<int32_t>(userFile.content.size()); }},
      {"HasFileExist the flag at the guard", [&] { return f.HasFileExist(a, userFile.fileId, i32(exists)); }, {0},
       false, [&] { return *i32(exists) == 1; }},
      {"CreateFile the largest arguments, a FileId in use", [&] { return f.CreateFile(a, 0x0103, 2, 2, 2, 65405); },
       {0}, false},
      {"UnRegCertFromIE the subject with its last letter changed, unterminated",
       [&] { return f.UnRegCertFromIE(a, otherLast.get()); }, {0}, false, copies(1)},
      {"UnRegCertFromIE the subject at the guard", [&] { return f.UnRegCertFromIE(a, subject.get()); }, {0}, false,
       copies(0)},
      {"RegCertToIE the subject with its last letter changed, unterminated",
       [&] { return f.RegCertToIE(a, otherLast.get()); }, {0}, false, copies(0)},
      {"RegCertToIE the subject at the guard", [&] { return f.RegCertToIE(a, subject.get()); }, {0}, false,
       copies(1)},
  };
  RunTable(f, a, inUse);

  // The store, the PINs and the certificate as they were; and it works.
  EXPECT_EQ(StoreOnToken(), storeBefore);
  EXPECT_EQ(TriesSpent(), "");
  EXPECT_EQ(PublishedCopies(cert), 1);
  uint8_t back[128] = {};
  int32_t n = 0;
  EXPECT_CODE(f.ReadFile(a, userFile.fileId, back, &n), 0) << "the user PIN is proven";
  EXPECT_EQ(n, static_cast<int32_t>(userFile.content.size()));
  EXPECT_CODE(f.DeleteFile(a, 0x0103), 0) << "the SO PIN is proven";
}

}  // namespace
