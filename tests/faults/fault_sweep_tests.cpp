// Every function that touches the card, failed at each of its commands in
// each of three ways (faults/fault_sweep.h), natively against the linked
// library and under Wine through the real QK_KeyDev.dll. The token is built
// once per store state and put back between the runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "faults/fault_sweep.h"
#include "faults/store_sweep.h"
#include "faults/token_state.h"
#include "support/api_fixture.h"
#include "vtoken_control.h"

namespace sweep {
namespace {

constexpr char kReaderName[] = "QKVT\\Sweep Reader\\FaultSweep";

// The files of the ready store. Columns: FileId, read, write and delete
// condition, size, its data file.
struct StoreFile {
  uint32_t fileId;
  uint32_t condition;  // read, write and delete alike
  uint32_t size;
  const char *item;
};
const StoreFile kFree = {0x0101, QK_ACCESS_FREE, 300, "EF AD01/DDFA/EF01"};
const StoreFile kUserFile = {0x0102, QK_ACCESS_USER_PIN, 200, "EF AD01/DDFA/EF02"};
const StoreFile kSoFile = {0x0103, QK_ACCESS_SO_PIN, 100, "EF AD01/DDFA/EF03"};
const StoreFile kDeleted = {0x0104, QK_ACCESS_FREE, 100, "EF AD01/DDFA/EF04"};  // deleted: reused by a create

// Certificate files whose bytes do not decode: the walks read them and
// publish nothing, so the sweeps leave the user's "MY" alone.
const uint8_t kNotACert[] = "not a certificate";

std::vector<uint8_t> Content(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 3 * i);
  return v;
}

class FaultSweeps : public ApiTest {
 protected:
  static void SetUpTestSuite() {
    ApiTest::SetUpTestSuite();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlugSweepToken(kReaderName, kUserPin, kSoPin));
    ASSERT_EQ(VtPutContainer(0, 0, 0, "SweepBox", kNotACert, sizeof kNotACert, kNotACert, 10), VT_OK);
    ASSERT_TRUE(absent_.Save());

    f.DisconnectDev(1);
    ASSERT_CODE(f.VerifyUserPin(kSweepDeviceId, kUserPin), QK_OK);
    ASSERT_CODE(f.VerifySOPin(kSweepDeviceId, kSoPin), QK_OK);
    uint8_t seed = 1;
    for (const StoreFile *file : {&kFree, &kUserFile, &kSoFile, &kDeleted}) {
      const uint32_t c = file->condition;
      ASSERT_CODE(f.CreateFile(kSweepDeviceId, file->fileId, c, c, c, file->size), QK_OK);
      const std::vector<uint8_t> content = Content(file->size, seed++);
      ASSERT_CODE(f.WriteFile(kSweepDeviceId, file->fileId, content.data(), static_cast<int32_t>(content.size())),
                  QK_OK);
    }
    ASSERT_CODE(f.DeleteFile(kSweepDeviceId, kDeleted.fileId), QK_OK);
    f.DisconnectDev(1);
    ASSERT_TRUE(ready_.Save());

    ASSERT_CODE(f.Erase(kSweepDeviceId), QK_OK);
    ASSERT_TRUE(directoryOnly_.Save());
    VtClearFaults();
  }

  static void TearDownTestSuite() {
    // The registration sweeps left the reader's records in the registry.
    ready_.Restore();
    f.UnRegAllCertFromIE(kSweepDeviceId);
    ApiTest::TearDownTestSuite();
  }

  // The token of the sweeps is built once for the whole suite.
  void SetUp() override { f.DisconnectDev(1); }

  static void Sweep(const std::vector<SweepCase> &cases) {
    for (const SweepCase &c : cases) {
      RunSweep(f, c);
      if (HasFatalFailure()) return;
    }
  }

  static void VerifyUser() { f.VerifyUserPin(kSweepDeviceId, kUserPin); }
  static void VerifySo() { f.VerifySOPin(kSweepDeviceId, kSoPin); }

  inline static SavedImage absent_, ready_, directoryOnly_;
};

// The exports' own rules where one failure code does not say it all.
int32_t Always(int32_t code) { return code; }

// TK_GetFreeSize with a DirectoryFile: a failure while the DirectoryFile is
// read is 127, any earlier one 122.
int32_t FreeSizeExpectation(const Commands &commands, uint32_t k, FaultKind) {
  if (InLookup(commands, k)) return QK_E_NO_DEVICE;
  int directorySelections = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const VtLogRecord &r = commands[i];
    if (r.op == VT_OP_COS_SELECT_FILE && r.dataLength == 2 && r.data[0] == 0x00 && r.data[1] == 0x01)
      ++directorySelections;
  }
  return directorySelections >= 2 ? QK_E_FILE_NOT_FOUND : QK_E_FREE_SIZE;
}

// Registration: open, reset and serial fail it; every later failure skips
// what it concerns.
int32_t RegistrationExpectation(const Commands &commands, uint32_t k, FaultKind) {
  if (InLookup(commands, k)) return QK_E_NO_DEVICE;
  const int32_t op = commands[k - 1].op;
  return op == VT_OP_COS_OPEN || op == VT_OP_COS_RESET || op == VT_OP_COS_GET_SERIAL ? QK_E_REGISTER_CERTS : QK_OK;
}

TEST_F(FaultSweeps, DeviceFunctions) {
  Sweep({
      {"TK_ConnectDev", &ready_, nullptr, [] {
         uint32_t id = 0;
         return f.ConnectDev(0, &id);
       }, [](const Commands &, uint32_t, FaultKind) { return Always(QK_E_CONNECT); }, {}},
      {"TK_EnumDevice", &ready_, nullptr, [] {
         int32_t slots[4], count = 0;
         return f.EnumDevice(slots, &count);
       }, [](const Commands &, uint32_t, FaultKind) { return Always(QK_OK); }, {}},
      {"TK_GetSerial", &ready_, nullptr, [] {
         char serial[9];
         return f.GetSerial(kSweepDeviceId, serial);
       }, FailsWith(QK_E_GET_SERIAL), {}},
      {"TK_GetTotalSize", &ready_, nullptr, [] {
         uint32_t size = 0;
         return f.GetTotalSize(kSweepDeviceId, &size);
       }, FailsWith(QK_E_TOTAL_SIZE), {}},
      {"TK_CheckStructure", &ready_, nullptr, [] { return f.CheckStructure(kSweepDeviceId); },
       FailsWith(QK_E_STRUCTURE), {}},
  });
}

TEST_F(FaultSweeps, PinFunctions) {
  Sweep({
      {"TK_VerifyUserPin", &ready_, nullptr, [] { return f.VerifyUserPin(kSweepDeviceId, kUserPin); },
       FailsExceptIgnoredMasterFile(QK_E_VERIFY_USER_PIN), {}},
      {"TK_ChangeUserPin", &ready_, nullptr, [] { return f.ChangeUserPin(kSweepDeviceId, kUserPin, "246810"); },
       FailsExceptIgnoredMasterFile(QK_E_CHANGE_USER_PIN), {}},
      {"TK_ReWriteUserPin", &ready_, nullptr, [] { return f.ReWriteUserPin(kSweepDeviceId, kSoPin, "13579"); },
       FailsExceptIgnoredMasterFile(QK_E_REWRITE_USER_PIN), {}},
      {"TK_VerifySOPin", &ready_, nullptr, [] { return f.VerifySOPin(kSweepDeviceId, kSoPin); },
       FailsExceptIgnoredMasterFile(QK_E_VERIFY_SO_PIN), {}},
      {"TK_ChangeSOPin", &ready_, nullptr, [] { return f.ChangeSOPin(kSweepDeviceId, kSoPin, "OtherSo"); },
       FailsExceptIgnoredMasterFile(QK_E_CHANGE_SO_PIN), {}},
      {"TK_GetPinInfo", &ready_, nullptr, [] {
         int32_t value = 0;
         return f.GetPinInfo(kSweepDeviceId, 1, &value);
       }, FailsExceptIgnoredMasterFile(QK_E_PIN_INFO), {}},
  });
}

TEST_F(FaultSweeps, FileCreation) {
  // Making the store, or its DirectoryFile, is several commands: cut short,
  // the store directory's space and the DirectoryFile's first image may be
  // neither as before nor as after.
  const std::set<std::string> storeInTheMaking = {"DF AD01/DDFA", "EF AD01/DDFA/0001"};
  // Each create's directory change lies in the first chunk.
  const Expectation fails = UnlessTheChangeWasWhole(FailsWith(QK_E_CREATE_FILE));
  Sweep({
      // Failed after its data file was made, it keeps that file as a
      // deleted entry.
      {"TK_CreateFile, a new data file", &ready_, nullptr,
       [] { return f.CreateFile(kSweepDeviceId, 0x0201, 0, 0, 0, 3000); }, fails, {}, KeptAfterFailedCreate},
      {"TK_CreateFile, a deleted entry reused", &ready_, nullptr,
       [] { return f.CreateFile(kSweepDeviceId, 0x0202, 0, 2, 0, 90); }, fails, {}},
      {"TK_CreateFile, the store made first", &absent_, nullptr,
       [] { return f.CreateFile(kSweepDeviceId, 0x0203, 0, 0, 0, 50); }, fails, storeInTheMaking},
      {"TK_CreateFile, the DirectoryFile made first", &directoryOnly_, nullptr,
       [] { return f.CreateFile(kSweepDeviceId, 0x0204, 0, 0, 0, 50); }, fails, storeInTheMaking},
  });
}

TEST_F(FaultSweeps, FileContent) {
  // A write cut short leaves its own file with the new length and mixed
  // content.
  static const std::vector<uint8_t> kNew = Content(400, 0x80);
  auto write = [](const StoreFile &file) {
    return [&file] { return f.WriteFile(kSweepDeviceId, file.fileId, kNew.data(), file.size); };
  };
  auto read = [](const StoreFile &file) {
    return [&file] {
      std::vector<uint8_t> buffer(file.size + 128);
      int32_t length = 0;
      return f.ReadFile(kSweepDeviceId, file.fileId, buffer.data(), &length);
    };
  };
  Sweep({
      {"TK_WriteFile, free", &ready_, nullptr, write(kFree), FailsWith(QK_E_WRITE_FILE), {kFree.item}},
      {"TK_WriteFile, under the user PIN", &ready_, VerifyUser, write(kUserFile),
       FailsExceptIgnoredMasterFile(QK_E_WRITE_FILE), {kUserFile.item}},
      {"TK_WriteFile, under the SO PIN", &ready_, VerifySo, write(kSoFile),
       FailsExceptIgnoredMasterFile(QK_E_WRITE_FILE), {kSoFile.item}},
      {"TK_ReadFile, free", &ready_, nullptr, read(kFree), FailsWith(QK_E_READ_FILE), {}},
      {"TK_ReadFile, under the user PIN", &ready_, VerifyUser, read(kUserFile),
       FailsExceptIgnoredMasterFile(QK_E_READ_FILE), {}},
  });
}

TEST_F(FaultSweeps, FileMaintenance) {
  auto freeSize = [] {
    uint32_t size = 0;
    return f.GetFreeSize(kSweepDeviceId, &size);
  };
  Sweep({
      // Each deletion's directory change lies in the first chunk.
      {"TK_DeleteFile, free", &ready_, nullptr, [] { return f.DeleteFile(kSweepDeviceId, kFree.fileId); },
       UnlessTheChangeWasWhole(FailsWith(QK_E_DELETE_FILE)), {}},
      {"TK_DeleteFile, under the SO PIN", &ready_, VerifySo,
       [] { return f.DeleteFile(kSweepDeviceId, kSoFile.fileId); },
       UnlessTheChangeWasWhole(FailsExceptIgnoredMasterFile(QK_E_DELETE_FILE)), {}},
      {"TK_HasFileExist", &ready_, nullptr, [] {
         int32_t exists = 0;
         return f.HasFileExist(kSweepDeviceId, kUserFile.fileId, &exists);
       }, FailsWith(QK_E_FILE_NOT_FOUND), {}},
      {"TK_GetFreeSize, ready", &ready_, nullptr, freeSize, FreeSizeExpectation, {}},
      {"TK_GetFreeSize, directory only", &directoryOnly_, nullptr, freeSize, FailsWith(QK_E_FREE_SIZE), {}},
      {"TK_GetFreeSize, no store", &absent_, nullptr, freeSize, FailsWith(QK_E_FREE_SIZE), {}},
      {"TK_Erase", &ready_, nullptr, [] { return f.Erase(kSweepDeviceId); }, FailsWith(QK_E_ERASE), {}},
      {"TK_Erase, no store", &absent_, nullptr, [] { return f.Erase(kSweepDeviceId); }, FailsWith(QK_E_ERASE),
       {}},
  });
}

TEST_F(FaultSweeps, Certificates) {
  auto registerAll = [] { f.RegAllCertToIE(kSweepDeviceId); };
  Sweep({
      {"TK_RegAllCertToIE", &ready_, nullptr, [] { return f.RegAllCertToIE(kSweepDeviceId); },
       RegistrationExpectation, {}},
      {"TK_RegCertToIE", &ready_, nullptr, [] { return f.RegCertToIE(kSweepDeviceId, "Sweep Subject"); },
       RegistrationExpectation, {}},
      {"TK_UnRegAllCertFromIE", &ready_, registerAll, [] { return f.UnRegAllCertFromIE(kSweepDeviceId); },
       FailsWith(QK_E_UNREGISTER_CERTS), {}},
      {"TK_UnRegCertFromIE", &ready_, registerAll,
       [] { return f.UnRegCertFromIE(kSweepDeviceId, "Sweep Subject"); }, FailsWith(QK_E_UNREGISTER_CERTS), {}},
  });
}

}  // namespace
}  // namespace sweep
