// The calls that change the file store, failed at each of their commands on
// stores whose target entry lies in each chunk of the directory image and
// across each chunk border (faults/store_sweep.h), natively against the
// linked library and under Wine through the real QK_KeyDev.dll. The stores
// are built once through the library and put back between the runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "faults/store_sweep.h"
#include "support/api_fixture.h"
#include "support/store_image.h"
#include "vtoken_control.h"

namespace sweep {
namespace {

constexpr char kReaderName[] = "QKVT\\Sweep Reader\\StoreSweep";

// The entries the calls aim at: in the first chunk, on both sides of each
// chunk border, and the last.
constexpr int kTargets[] = {2, 12, 13, 20, 25, 29};
constexpr int kTargetCount = sizeof kTargets / sizeof kTargets[0];
// Entries below a target that are deleted in its stores. Each is smaller
// than every later file, so that no create of the sweeps reuses it.
constexpr int kDeletedEntries[] = {5, 17};

// The file of entry i: its FileId, requested size and content.
uint16_t FileIdAt(int i) { return static_cast<uint16_t>(0x0A00 + i); }
uint32_t SizeAt(int i) { return 100 + 10 * static_cast<uint32_t>(i); }
uint32_t DataFileSizeAt(int i) { return SizeAt(i) + 130; }
std::vector<uint8_t> ContentAt(int i) {
  std::vector<uint8_t> v(20 + i);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint8_t>(i * 11 + k);
  return v;
}
// What the write sweeps write: two data commands.
const std::vector<uint8_t> &NewContent() {
  static const std::vector<uint8_t> content = [] {
    std::vector<uint8_t> v(200);
    for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint8_t>(0xC0 ^ k);
    return v;
  }();
  return content;
}
// A new file, too large for every deleted entry, and one that fits the
// target's deleted entry exactly.
constexpr uint32_t kNewFileSize = 3000;
uint16_t CreatedFileIdAt(int target) { return static_cast<uint16_t>(0x0B00 + target); }

class StoreSweeps : public ApiTest {
 protected:
  // For each target E: the store up to entry E - 1 (E empty), up to E (E in
  // use), and the same with E deleted; each with the deleted entries below
  // E deleted. And the store of 30 files in use.
  static void SetUpTestSuite() {
    ApiTest::SetUpTestSuite();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlugSweepToken(kReaderName, kUserPin, kSoPin));
    f.DisconnectDev(1);
    int t = 0;
    uint32_t inUse = 0;
    for (int i = 0; i < 30; ++i) {
      const bool target = t < kTargetCount && kTargets[t] == i;
      if (target) SaveWithDeletions(i, &empty_[t], -1);
      ASSERT_CODE(f.CreateFile(kSweepDeviceId, FileIdAt(i), 0, 0, 0, SizeAt(i)), QK_OK);
      const std::vector<uint8_t> content = ContentAt(i);
      ASSERT_CODE(f.WriteFile(kSweepDeviceId, FileIdAt(i), content.data(), static_cast<int32_t>(content.size())),
                  QK_OK);
      inUse += DataFileSizeAt(i);
      if (target) {
        SaveWithDeletions(i, &inUse_[t], -1);
        SaveWithDeletions(i, &deleted_[t], i);
        ++t;
      }
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(full_.Save());
    startCounter_ = qk_test::ReadStoreImage().counter + inUse;
    VtClearFaults();
  }

  // Saves the store with the deleted entries below entry first deleted, and
  // entry also too (-1: none); then puts the store back as it was.
  static void SaveWithDeletions(int first, SavedImage *image, int also) {
    SavedImage base;
    ASSERT_TRUE(base.Save());
    for (int d : kDeletedEntries) {
      if (d < first) {
        ASSERT_CODE(f.DeleteFile(kSweepDeviceId, FileIdAt(d)), QK_OK);
      }
    }
    if (also >= 0) {
      ASSERT_CODE(f.DeleteFile(kSweepDeviceId, FileIdAt(also)), QK_OK);
    }
    ASSERT_TRUE(image->Save());
    ASSERT_TRUE(base.Restore());
  }

  void SetUp() override { f.DisconnectDev(1); }

  static void Sweep(const char *what, const std::vector<StoreSweepCase> &cases) {
    StoreSweepFigures figures;
    for (const StoreSweepCase &c : cases) {
      figures += RunStoreSweep(f, c);
      if (HasFatalFailure()) return;
    }
    std::printf("%s: %s\n", what, FiguresText(figures).c_str());
    EXPECT_EQ(figures.drift, 0);
    EXPECT_EQ(figures.disagreeing, 0);
  }

  static std::function<int32_t()> Delete(int entry) {
    return [entry] { return f.DeleteFile(kSweepDeviceId, FileIdAt(entry)); };
  }
  static std::function<int32_t()> Write(int entry) {
    return [entry] {
      return f.WriteFile(kSweepDeviceId, FileIdAt(entry), NewContent().data(),
                         static_cast<int32_t>(NewContent().size()));
    };
  }

  inline static SavedImage empty_[kTargetCount], inUse_[kTargetCount], deleted_[kTargetCount], full_;
  inline static uint32_t startCounter_ = 0;
};

std::string At(const char *what, int entry, const char *store = "") {
  return std::string(what) + " entry " + std::to_string(entry) + store;
}

TEST_F(StoreSweeps, Creations) {
  std::vector<StoreSweepCase> cases;
  for (int t = 0; t < kTargetCount; ++t) {
    const int e = kTargets[t];
    const uint16_t id = CreatedFileIdAt(e);
    cases.push_back({At("TK_CreateFile, a new data file at", e), &empty_[t], startCounter_, StoreChange::kCreate, id,
                     [id] { return f.CreateFile(kSweepDeviceId, id, 0, 0, 0, kNewFileSize); }, QK_E_CREATE_FILE});
    const uint32_t fits = DataFileSizeAt(e);
    cases.push_back({At("TK_CreateFile, reusing deleted", e), &deleted_[t], startCounter_, StoreChange::kCreate, id,
                     [id, fits] { return f.CreateFile(kSweepDeviceId, id, 0, 0, 0, fits); }, QK_E_CREATE_FILE});
  }
  Sweep("TK_CreateFile", cases);
}

TEST_F(StoreSweeps, Deletions) {
  std::vector<StoreSweepCase> cases;
  for (int t = 0; t < kTargetCount; ++t) {
    const int e = kTargets[t];
    cases.push_back({At("TK_DeleteFile of", e), &inUse_[t], startCounter_, StoreChange::kDelete, FileIdAt(e),
                     Delete(e), QK_E_DELETE_FILE});
    cases.push_back({At("TK_DeleteFile of", e, ", all 30 in use"), &full_, startCounter_, StoreChange::kDelete,
                     FileIdAt(e), Delete(e), QK_E_DELETE_FILE});
  }
  Sweep("TK_DeleteFile", cases);
}

TEST_F(StoreSweeps, Writes) {
  std::vector<StoreSweepCase> cases;
  for (int t = 0; t < kTargetCount; ++t) {
    const int e = kTargets[t];
    cases.push_back({At("TK_WriteFile of", e), &inUse_[t], startCounter_, StoreChange::kWrite, FileIdAt(e), Write(e),
                     QK_E_WRITE_FILE});
    cases.push_back({At("TK_WriteFile of", e, ", all 30 in use"), &full_, startCounter_, StoreChange::kWrite,
                     FileIdAt(e), Write(e), QK_E_WRITE_FILE});
  }
  Sweep("TK_WriteFile", cases);
}

}  // namespace
}  // namespace sweep
