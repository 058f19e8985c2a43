// What the library reports when the virtual token cannot keep a change, in
// both builds (natively against the linked library, under Wine through
// QK_KeyDev.dll): a call that changes the token returns 0 only when every
// change is kept (seen by a fresh look at the folder, and written into the
// image file by the next hold), a wrong PIN always costs a try or nothing
// verifies, and what changes nothing still works. The failures: every
// journal record refused, the image write at the hold's end refused (both
// at the platform seam), journal records refused from the k-th on, and a
// read-only image file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "faults/token_state.h"
#include "support/api_fixture.h"

namespace {

using sweep::TokenState;

// A file of the image folder as bytes.
std::string FileBytes(const std::string &path) {
  std::string bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "(missing)";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

std::string ImagePath() {
  char path[1024] = {};
  EXPECT_EQ(VtImagePath(0, 0, path, sizeof path), VT_OK);
  return path;
}

// The system's words for a full disk, as the virtual token gives them.
std::string DiskFull() {
#if defined(_WIN32)
  char text[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_DISK_FULL, 0,
                           text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
  return std::string(text, n);
#else
  return "No space left on device";
#endif
}

std::string Problem() {
  char text[2048] = {};
  VtLastProblem(text, sizeof text);
  return text;
}

// The image file made read-only the way a person does it on each system.
void MakeImageReadOnly(bool readOnly) {
#if defined(_WIN32)
  SetFileAttributesA(ImagePath().c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
#else
  chmod(ImagePath().c_str(), readOnly ? 0400 : 0600);
#endif
}

class KeptChanges : public ApiTest {
 protected:
  static constexpr uint32_t kFree = 0x10, kCreated = 0x11, kDoomed = 0x12, kUserFile = 0x14;

  // Columns: what, what it needs first, the call, its code when a change
  // cannot be kept, whether it is a proof that is wrong (it costs a try and
  // changes nothing else).
  struct Case {
    const char *what;
    std::function<void()> setup;
    std::function<int32_t()> call;
    int32_t failure;
    bool wrongProof;
  };
  static std::vector<Case> Cases() {
    static const std::vector<uint8_t> data(300, 0x5A);
    auto create = [](uint32_t id, uint32_t write, uint32_t size) {
      ASSERT_EQ(f.CreateFile(kDeviceA, id, 0, 0, write, size), 0);  // delete, read, write
    };
    return {
        {"TK_WriteFile", [=] { create(kFree, 0, 300); },
         [] { return f.WriteFile(kDeviceA, kFree, data.data(), 300); }, 126, false},
        {"TK_WriteFile under the user PIN",
         [=] {
           create(kUserFile, QK_ACCESS_USER_PIN, 40);
           ASSERT_EQ(f.VerifyUserPin(kDeviceA, kUserPin), 0);
         },
         [] { return f.WriteFile(kDeviceA, kUserFile, data.data(), 40); }, 126, false},
        {"TK_CreateFile", [=] { create(kFree, 0, 8); },
         [] { return f.CreateFile(kDeviceA, kCreated, 0, 0, 0, 50); }, 123, false},
        {"TK_DeleteFile", [=] { create(kDoomed, 0, 20); }, [] { return f.DeleteFile(kDeviceA, kDoomed); }, 130,
         false},
        {"TK_Erase", [=] { create(kDoomed, 0, 20); }, [] { return f.Erase(kDeviceA); }, 111, false},
        {"TK_ChangeUserPin", [] {}, [] { return f.ChangeUserPin(kDeviceA, kUserPin, "654321"); }, 114, false},
        {"TK_ReWriteUserPin", [] {}, [] { return f.ReWriteUserPin(kDeviceA, kSoPin, "246810"); }, 118, false},
        {"TK_ChangeSOPin", [] {}, [] { return f.ChangeSOPin(kDeviceA, kSoPin, "87654321"); }, 117, false},
        {"TK_VerifyUserPin, right",  // after a wrong one, so that its tries come back
         [] { ASSERT_EQ(f.VerifyUserPin(kDeviceA, "999999"), 112); },
         [] { return f.VerifyUserPin(kDeviceA, kUserPin); }, 112, false},
        {"TK_VerifyUserPin, wrong", [] {}, [] { return f.VerifyUserPin(kDeviceA, "000000"); }, 112, true},
        {"TK_VerifySOPin, wrong", [] {}, [] { return f.VerifySOPin(kDeviceA, "00000000"); }, 115, true},
    };
  }

  // Tries left of a PIN of AD01, as the token keeps them.
  static int Tries(int which) {
    int left = -1;
    VtGetPinTries(0, "AD01", which, &left, nullptr);
    return left;
  }

  static void FreshToken() {
    VtClearFaults();
    ASSERT_EQ(VtResetFolder(0), VT_OK);
    ASSERT_EQ(VtPlugToken(0, kDeviceA), VT_OK);
    ASSERT_EQ(VtPersonalise(0, kUserPin, kSoPin), VT_OK);
    f.DisconnectDev(kDeviceA);
  }

  // What a call leaves when nothing fails: the token set up for the case,
  // the call run once, the state it leaves, the token put back.
  struct Prepared {
    sweep::SavedImage saved;
    TokenState before, after;
  };
  static void Prepare(const Case &c, Prepared &p) {
    FreshToken();
    c.setup();
    ASSERT_TRUE(p.saved.Save());
    p.before = sweep::ReadTokenState();
    ASSERT_EQ(c.call(), c.wrongProof ? c.failure : 0) << "without a fault";
    p.after = sweep::ReadTokenState();
    ASSERT_NE(p.before, p.after) << "the call changes the token";
    ASSERT_TRUE(p.saved.Restore());
    ASSERT_EQ(sweep::ReadTokenState(), p.before);
  }

  // The rule for every outcome: 0 only with every change kept; otherwise
  // the call's own failure code.
  static void ExpectKeptOrReported(const Case &c, int32_t rc, const TokenState &after) {
    if (rc == 0 && !c.wrongProof) {
      EXPECT_EQ(sweep::ReadTokenState(), after) << "0 for a change that was not kept";
      // A look as a fresh process has it: the folder read again.
      ASSERT_EQ(VtSetImageDir(VtImageDir()), VT_OK);
      EXPECT_EQ(sweep::ReadTokenState(), after) << "0 for a change that a fresh look does not see";
    } else {
      EXPECT_EQ(rc, c.failure);
    }
  }
};

// Every journal record refused, as on a full disk: each call that changes
// the token fails with its code and changes nothing; a wrong PIN costs no
// try, but then the right one does not verify either; lookups and reads go
// on, and the problem names the image and the reason.
TEST_F(KeptChanges, NothingKeptNothingReportedDone) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    Prepared p;
    Prepare(c, p);
    if (HasFatalFailure()) return;
    ASSERT_EQ(VtFailWrites(VT_WRITES_JOURNAL, 0), VT_OK);
    EXPECT_EQ(c.call(), c.failure);
    EXPECT_EQ(sweep::ReadTokenState(), p.before) << "a refused call changed the token";
    const std::string problem = Problem();
    EXPECT_NE(problem.find(ImagePath()), std::string::npos) << problem;
    EXPECT_NE(problem.find(DiskFull()), std::string::npos) << problem;
    if (c.wrongProof) {
      EXPECT_EQ(f.VerifyUserPin(kDeviceA, kUserPin), 112) << "a right PIN verified where a wrong one cost nothing";
      EXPECT_EQ(f.VerifySOPin(kDeviceA, kSoPin), 115) << "a right SO PIN verified where a wrong one cost nothing";
    }
    // What changes nothing still answers.
    uint32_t id = 0;
    char serial[9] = {};
    uint32_t free = 0;
    EXPECT_EQ(f.ConnectDev(0, &id), 0);
    EXPECT_EQ(id, kDeviceA);
    EXPECT_EQ(f.GetSerial(kDeviceA, serial), 0);
    EXPECT_EQ(f.GetFreeSize(kDeviceA, &free), 0);
    VtClearFaults();
    EXPECT_EQ(sweep::ReadTokenState(), p.before);
    EXPECT_EQ(c.call(), c.wrongProof ? c.failure : 0) << "the token works again once it can keep its changes";
  }
}

// The image file refused at the hold's end: every change the card answered
// is in the journal, so the call reports success and a fresh look sees it;
// the image file is as it was, and the next hold writes the change into it.
TEST_F(KeptChanges, AnImageThatCannotBeWrittenLosesNothing) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    Prepared p;
    Prepare(c, p);
    if (HasFatalFailure()) return;
    const std::string image = FileBytes(ImagePath());
    ASSERT_EQ(VtFailWrites(VT_WRITES_IMAGE, 0), VT_OK);
    const int32_t rc = c.call();
    const std::string problem = Problem();
    EXPECT_EQ(rc, c.wrongProof ? c.failure : 0);
    EXPECT_NE(problem.find("cannot write " + ImagePath() + ": " + DiskFull() + "; its changes are kept in "),
              std::string::npos)
        << problem;
    EXPECT_EQ(FileBytes(ImagePath()), image) << "the image file was written";
    ExpectKeptOrReported(c, rc, p.after);
    EXPECT_EQ(sweep::ReadTokenState(), p.after) << "the card's answers were not kept";
    char pending[4096];
    ASSERT_EQ(VtCheckFolder(pending, sizeof pending), VT_OK);
    EXPECT_NE(std::string(pending).find(" changes not yet written into " + ImagePath() + " (the token's next use writes them)"),
              std::string::npos)
        << pending;
    VtClearFaults();
    uint32_t total = 0;
    ASSERT_EQ(f.GetTotalSize(kDeviceA, &total), 0);  // a hold: it writes the image
    EXPECT_NE(FileBytes(ImagePath()), image);
    char report[4096];
    ASSERT_EQ(VtCheckFolder(report, sizeof report), VT_OK);
    EXPECT_EQ(std::string(report).find("journal"), std::string::npos) << "the journal still holds changes:\n" << report;
    ASSERT_EQ(VtSetImageDir(VtImageDir()), VT_OK);
    EXPECT_EQ(sweep::ReadTokenState(), p.after);
  }
}

// Every write of the folder refused from the k-th on (journal records and
// the image alike): whatever the call got through before, it reports 0
// only with every change kept, and a wrong PIN costs a try unless nothing
// at all could be kept.
TEST_F(KeptChanges, ARecordRefusedPartWayIsReported) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    Prepared p;
    Prepare(c, p);
    if (HasFatalFailure()) return;
    const int userTries = Tries(VT_PIN_USER), soTries = Tries(VT_PIN_SO);
    for (uint32_t k = 0; k < 12; ++k) {
      SCOPED_TRACE("records kept before the refusal: " + std::to_string(k));
      ASSERT_TRUE(p.saved.Restore());
      ASSERT_EQ(VtFailWrites(VT_WRITES_JOURNAL | VT_WRITES_IMAGE, k), VT_OK);
      const int32_t rc = c.call();
      VtClearFaults();
      ExpectKeptOrReported(c, rc, p.after);
      if (c.wrongProof && k > 0) {
        EXPECT_EQ(Tries(VT_PIN_USER) + Tries(VT_PIN_SO), userTries + soTries - 1) << "a wrong PIN cost no try";
      }
      if (rc == 0 && !c.wrongProof) break;  // every record was written
      if (HasFailure()) break;
    }
  }
}

// A read-only image file (chmod a-w, or the read-only attribute on Windows)
// is honoured: the token answers what changes nothing and refuses every
// change, until the file may be written again.
TEST_F(KeptChanges, AReadOnlyImageFileIsHonoured) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    Prepared p;
    Prepare(c, p);
    if (HasFatalFailure()) return;
    MakeImageReadOnly(true);
    EXPECT_EQ(c.call(), c.failure);
    EXPECT_EQ(sweep::ReadTokenState(), p.before);
    const std::string problem = Problem();
    EXPECT_NE(problem.find(ImagePath() + " is read-only"), std::string::npos) << problem;
    uint32_t id = 0;
    EXPECT_EQ(f.ConnectDev(0, &id), 0);
    uint32_t free = 0;
    EXPECT_EQ(f.GetFreeSize(kDeviceA, &free), 0);
    MakeImageReadOnly(false);
    EXPECT_EQ(c.call(), c.wrongProof ? c.failure : 0);
  }
}

// A re-proof of the cached user PIN that the card refuses for want of
// memory (6581, not a wrong or blocked PIN) keeps the PIN cached, as any
// failed command does: once the token can keep changes again, the file is
// written without a new TK_VerifyUserPin.
TEST_F(KeptChanges, AReProofRefusedForMemoryKeepsTheCachedPin) {
  const std::vector<uint8_t> data(40, 0xA5);
  ASSERT_EQ(f.CreateFile(kDeviceA, kUserFile, 0, 0, QK_ACCESS_USER_PIN, 40), 0);
  ASSERT_EQ(f.VerifyUserPin(kDeviceA, kUserPin), 0);
  ASSERT_EQ(VtFailWrites(VT_WRITES_JOURNAL, 0), VT_OK);
  VtLogClear();
  EXPECT_EQ(f.WriteFile(kDeviceA, kUserFile, data.data(), 40), 126);
  EXPECT_EQ(CountOps("CosVerifyPin"), 1) << LogText();
  EXPECT_NE(LogText().find("-> 6581"), std::string::npos) << LogText();
  VtClearFaults();
  EXPECT_EQ(f.WriteFile(kDeviceA, kUserFile, data.data(), 40), 0);
  EXPECT_EQ(Tries(VT_PIN_USER), 10);
}

}  // namespace
