// The card-level fixture of every virtual-token test, native and under
// Wine: a fresh image folder per test, faults and log cleared, no handle or
// reader list left open afterwards; and small helpers that make card
// traffic read like the commands it sends.
#ifndef TESTS_VTOKEN_CARD_FIXTURE_H
#define TESTS_VTOKEN_CARD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qk_vendor.h"
#include "support/hex.h"
#include "vtoken_control.h"

namespace vttest {

using Bytes = std::vector<uint8_t>;

// "AD01" -> {0xAD, 0x01}
inline Bytes Hex(const std::string &hex) { return qk_test::Bytes(hex); }

inline std::string TestFolder() {
  const char *base = std::getenv("QK_VTOKEN_DIR");
  std::string dir = base != nullptr && *base != '\0' ? base : "/tmp/vtoken-tests";
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char &c : name)
    if (c == '/') c = '_';
  return dir + "/" + name;
}

class VtokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestFolder();
    ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
    // Emptying keeps a folder's identities of their own; the tests start
    // from the documented default token.
    ASSERT_EQ(VtSetUniqueIdentities(0), VT_OK);
    ASSERT_EQ(VtResetFolder(1), VT_OK);
    VtClearFaults();
    VtLogClear();
    handlesBefore_ = VtOpenHandleCount();
    listsBefore_ = VtOpenReaderListCount();
  }
  void TearDown() override {
    VtClearFaults();
    EXPECT_EQ(VtOpenHandleCount(), handlesBefore_) << "a test left a card handle open";
    EXPECT_EQ(VtOpenReaderListCount(), listsBefore_) << "a test left a reader list open";
  }
  std::string folder_;
  int handlesBefore_ = 0;
  int listsBefore_ = 0;
};

// An open card handle, closed on every path.
class Card {
 public:
  explicit Card(int slot = 0) : h_(CosOpen(slot)) {}
  explicit Card(CardHandle h) : h_(h) {}
  ~Card() {
    if (h_ != nullptr) CosClose(h_);
  }
  Card(const Card &) = delete;
  Card &operator=(const Card &) = delete;
  CardHandle get() const { return h_; }
  // After a CosClose of its own, or to leave the handle open for good.
  void Forget() { h_ = nullptr; }
  explicit operator bool() const { return h_ != nullptr; }

  // Each returns the status word, or 0xFFFF when the call itself failed.
  uint16_t SelectMf() { return Done(CosSelectFile(h_, 0, 0, 0, nullptr, &sw_)); }
  uint16_t SelectDf(uint16_t fid) { return Select(1, fid); }
  uint16_t SelectEf(uint16_t fid) { return Select(2, fid); }
  uint16_t Select(int p1, uint16_t fid) {
    uint8_t d[2] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
    return Done(CosSelectFile(h_, p1, 0, 2, d, &sw_));
  }
  // MF, then each DF of the path.
  uint16_t SelectPath(std::initializer_list<uint16_t> dfs) {
    uint16_t s = SelectMf();
    for (uint16_t fid : dfs)
      if (s == 0x9000) s = SelectDf(fid);
    return s;
  }
  uint16_t Create(int kind, uint16_t fid, uint16_t size) {
    uint8_t d[13] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid), static_cast<uint8_t>(size >> 8),
                     static_cast<uint8_t>(size)};
    return Done(CosCreateFile(h_, kind, 13, d, &sw_));
  }
  uint16_t CreateDf(uint16_t fid, uint16_t size) { return Create(2, fid, size); }
  uint16_t CreateEf(uint16_t fid, uint16_t size) { return Create(3, fid, size); }
  uint16_t Erase() { return Done(CosEraseDf(h_, &sw_)); }
  bool Authenticate() { return PemoAuthenticate(h_) == 0; }
  int32_t Reset() {
    uint8_t atr[64];
    return CosReset(h_, atr);
  }
  uint16_t Read(uint32_t offset, int32_t count, uint8_t *out) {
    return Done(CosReadBinary(h_, 0, static_cast<int32_t>(offset >> 8), static_cast<int32_t>(offset & 0xFF), 0, count, out, &sw_));
  }
  uint16_t Update(uint32_t offset, const Bytes &data) {
    return Done(CosUpdateBinary(h_, 0, static_cast<int32_t>(offset >> 8), static_cast<int32_t>(offset & 0xFF),
                                static_cast<int32_t>(data.size()), data.data(), &sw_));
  }
  // Total size and free space of the current DF from CosGetFileInfo.
  bool Space(uint32_t &total, uint32_t &free) {
    uint8_t info[64] = {};
    if (Done(CosGetFileInfo(h_, info, &sw_)) != 0x9000) return false;
    total = (info[5] << 8) | info[6];
    free = (info[13] << 8) | info[14];
    return true;
  }

 private:
  uint16_t Done(int32_t result) { return result < 0 ? 0xFFFF : sw_; }
  CardHandle h_;
  StatusWord sw_ = 0;
};

inline Bytes ReadBack(int slot, const char *path) {
  uint32_t size = 0;
  VtReadFile(slot, path, nullptr, 0, &size);
  Bytes b(size);
  if (VtReadFile(slot, path, b.data(), size, &size) != VT_OK) return {};
  return b;
}

// The image file of a slot's token (or of the one kept aside), and files as
// bytes: to look at what the token left on disk, or to damage it.
inline std::string ImagePath(int slot, bool aside = false) {
  char path[1024];
  EXPECT_EQ(VtImagePath(slot, aside ? 1 : 0, path, sizeof path), VT_OK);
  return path;
}

inline std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Spit(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string LogLine(uint32_t index) {
  char text[1024];
  if (VtLogText(index, text, sizeof text) != VT_OK) return "(none)";
  return text;
}

inline std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < VtLogCount(); ++i) lines.push_back(LogLine(i));
  return lines;
}

}  // namespace vttest

#endif
