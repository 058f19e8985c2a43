// The control interface (vtoken_control.h): tests and tooling reach the
// tokens behind the card's back. Every function holds the model lock; one
// that changes a token holds it as a handle would (control_access.h), and
// one that changes several files of the folder holds the folder's lock.
#include <cstdio>
#include <cstring>
#include <string>

#include "control/control_access.h"
#include "content/default_token.h"
#include "vtoken_layout.h"

using namespace vt;

namespace {

int CreateAt(int slot, const char *path, FileNode node) {
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    Located at;
    FilePath p;
    int r = Locate(t, path, at, &p);
    if (r == VT_ERR_ARGUMENT) return r;
    if (p.empty()) return VT_ERR_EXISTS;  // the MF
    if (at.parent == nullptr) return VT_ERR_NOT_FOUND;
    if (!at.parent->isDf) return VT_ERR_KIND;
    node.fid = p.back();
    switch (AddChild(t.mf, *at.parent, static_cast<uint32_t>(p.size() - 1), std::move(node))) {
      case AddResult::kOk:
        changed = true;
        return VT_OK;
      case AddResult::kExists:
        return VT_ERR_EXISTS;
      case AddResult::kReservedFid:
        return VT_ERR_ARGUMENT;
      default:
        return VT_ERR_NO_SPACE;
    }
  });
}

template <size_t N>
void ToRecord(const std::optional<SecretRecord<N>> &from, VtSecretRecord &to) {
  std::memset(&to, 0, sizeof to);
  if (!from) return;
  std::memcpy(to.value, from->value.data(), N);
  to.triesLeft = from->triesLeft;
  to.maxTries = from->maxTries;
  to.present = 1;
}

template <size_t N>
int FromRecord(const VtSecretRecord &from, std::optional<SecretRecord<N>> &to) {
  if (!from.present) {
    to.reset();
    return VT_OK;
  }
  if (from.maxTries < 1 || from.maxTries > kMaxTries || from.triesLeft > from.maxTries) return VT_ERR_ARGUMENT;
  SecretRecord<N> r;
  std::memcpy(r.value.data(), from.value, N);
  r.triesLeft = from.triesLeft;
  r.maxTries = from.maxTries;
  to = r;
  return VT_OK;
}

void CopyText(const std::string &text, char *out, uint32_t capacity) {
  if (capacity == 0) return;
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

bool PinLengthOk(const char *pin, size_t min) {
  if (pin == nullptr) return false;
  size_t n = std::strlen(pin);
  return n >= min && n <= 16;
}

}  // namespace

// ---- Image folder ------------------------------------------------------------

const char *VT_API VtImageDir(void) {
  return WithCard([](Model &m) {
    m.dirText = m.folder.Dir();
    return m.dirText.c_str();
  });
}

int VT_API VtSetImageDir(const char *dir) {
  return WithCard([&](Model &m) {
    LeaveFolder(m);
    m.folder.SetDir(dir);
    return VT_OK;
  });
}

int VT_API VtUseImageDir(const char *dir) {
  if (dir == nullptr || *dir == '\0') return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    LeaveFolder(m);
    m.folder.SetDir(dir, true);
    return m.folder.Ready() ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtInitFolder(const char *dir) {
  return WithCard([&](Model &m) {
    if (dir != nullptr && *dir != '\0') {
      LeaveFolder(m);
      m.folder.SetDir(dir);
    }
    return m.folder.Init() ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtImagePath(int slot, int aside, char *path, uint32_t capacity) {
  if (!ValidSlot(slot) || path == nullptr) return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    std::string p = m.folder.SlotPath(slot, aside != 0);
    if (p.size() + 1 > capacity) return VT_ERR_CAPACITY;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return VT_OK;
  });
}

int VT_API VtResetFolder(int withDefaultToken) {
  return WithCard([&](Model &m) {
    if (!m.folder.Ready()) return VT_ERR_IO;
    // Every slot is held, so that no handle of any process is in the middle
    // of a hold on a token that goes.
    SlotHolds holds(m, {0, 1, 2, 3});
    if (holds.Result() != VT_OK) return holds.Result();
    FolderLockScope lock(m.folder);
    if (!lock.Locked()) return VT_ERR_IO;
    for (int s = 0; s < kSlotCount; ++s) ForgetHeldImage(m, s);
    if (!m.folder.Reset()) return VT_ERR_IO;
    if (!withDefaultToken) return VT_OK;
    TokenImage image;
    if (!MakeDefaultToken(0, layout::kDefaultDeviceId, nullptr, nullptr, image)) return VT_ERR_IO;
    return m.folder.Plug(0, std::move(image)) ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtCheckFolder(char *report, uint32_t capacity) {
  if (report == nullptr && capacity != 0) return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    std::string text;
    int r = VT_OK;
    if (!platform::DirExists(m.folder.Dir())) {
      text = "the image folder " + m.folder.Dir() + " does not exist\n";
      r = VT_ERR_IO;
    } else if (m.folder.Check(text) > 0) {
      r = VT_ERR_IMAGE;
    }
    CopyText(text, report, capacity);
    return r;
  });
}

int VT_API VtLastProblem(char *text, uint32_t capacity) {
  if (text == nullptr || capacity == 0) return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    CopyText(m.folder.Problems().Last(), text, capacity);
    return VT_OK;
  });
}

// ---- Tokens and readers --------------------------------------------------------

int VT_API VtPlugNewToken(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName, uint32_t flags,
                          uint32_t *deviceIdUsed) {
  if (!ValidSlot(slot) || (flags & ~static_cast<uint32_t>(VT_PLUG_ALLOW_DUPLICATE_ID)) != 0) return VT_ERR_ARGUMENT;
  if (deviceName != nullptr && !IsValidDeviceName(deviceName)) return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    if (!m.folder.Ready()) return VT_ERR_IO;
    SlotHolds hold(m, {slot});
    if (hold.Result() != VT_OK) return hold.Result();
    // Under the folder's lock no other plug chooses a DeviceId meanwhile.
    FolderLockScope lock(m.folder);
    if (!lock.Locked()) return VT_ERR_IO;
    if (m.folder.Present(slot)) return VT_ERR_OCCUPIED;
    const auto others = m.folder.DeviceIds(slot);
    auto holder = [&](uint32_t id) -> const std::string * {
      for (const auto &o : others)
        if (o.second == id) return &o.first;
      return nullptr;
    };
    uint32_t id = deviceId;
    const std::string *shared = nullptr;
    if (id == 0) {
      id = layout::kDefaultDeviceId + static_cast<uint32_t>(slot);
      while (id == 0 || holder(id) != nullptr) ++id;
    } else if ((shared = holder(id)) != nullptr && !(flags & VT_PLUG_ALLOW_DUPLICATE_ID)) {
      m.folder.Problems().Report("DeviceId " + Hex32(id) + " is the token's in " + *shared + " already");
      return VT_ERR_DUPLICATE_ID;
    }
    TokenImage image;
    if (!MakeDefaultToken(slot, id, serial4, deviceName, image)) return VT_ERR_IO;
    if (!m.folder.Plug(slot, std::move(image))) return VT_ERR_IO;
    ForgetHeldImage(m, slot);
    if (deviceIdUsed != nullptr) *deviceIdUsed = id;
    if (shared == nullptr) return VT_OK;
    m.folder.Problems().Report("warning: the token plugged into slot " + std::to_string(slot) + " has DeviceId " +
                               Hex32(id) + ", as the token in " + *shared + " has");
    return 1;
  });
}

int VT_API VtPlugTokenEx(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName) {
  // A DeviceId given is meant: a second token with it only draws a warning.
  const int r = VtPlugNewToken(slot, deviceId, serial4, deviceName, VT_PLUG_ALLOW_DUPLICATE_ID, nullptr);
  return r > 0 ? VT_OK : r;
}

int VT_API VtPlugToken(int slot, uint32_t deviceId) { return VtPlugTokenEx(slot, deviceId, nullptr, nullptr); }

int VT_API VtPullToken(int slot) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    SlotHolds hold(m, {slot});
    if (hold.Result() != VT_OK) return hold.Result();
    LoadStatus status;
    if (HeldImage(m, slot, status) == nullptr && status == LoadStatus::kAbsent) return VT_ERR_NO_TOKEN;
    if (status != LoadStatus::kOk) {
      // A token whose image cannot be read still comes out.
      FolderLockScope lock(m.folder);
      if (!lock.Locked() || !m.folder.Pull(slot)) return VT_ERR_IO;
      ForgetHeldImage(m, slot);
      return VT_OK;
    }
    PullToken(m, slot, 0);
    return m.folder.Present(slot) ? VT_ERR_IO : VT_OK;
  });
}

int VT_API VtPlugBackToken(int fromSlot, int toSlot) {
  if (!ValidSlot(fromSlot) || !ValidSlot(toSlot)) return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    if (!m.folder.Ready()) return VT_ERR_IO;
    SlotHolds holds(m, {fromSlot < toSlot ? fromSlot : toSlot, fromSlot < toSlot ? toSlot : fromSlot});
    if (holds.Result() != VT_OK) return holds.Result();
    FolderLockScope lock(m.folder);
    if (!lock.Locked()) return VT_ERR_IO;
    if (m.folder.Present(toSlot)) return VT_ERR_OCCUPIED;
    TokenImage image;
    int r = FromLoad(m.folder.LoadAside(fromSlot, image));
    if (r != VT_OK) return r;
    if (!m.folder.PlugBack(fromSlot, toSlot)) return VT_ERR_IO;
    ForgetHeldImage(m, toSlot);
    return VT_OK;
  });
}

int VT_API VtRemoveToken(int slot) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    SlotHolds hold(m, {slot});
    if (hold.Result() != VT_OK) return hold.Result();
    if (!m.folder.Present(slot)) return VT_ERR_NO_TOKEN;
    ForgetHeldImage(m, slot);
    return m.folder.Remove(slot) ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtTokenPresent(int slot) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  return WithFolder([&](ImageFolder &folder) { return folder.Present(slot) ? 1 : 0; });
}

int VT_API VtSlotMask(void) {
  return WithFolder([&](ImageFolder &folder) { return folder.SlotMask(); });
}

int VT_API VtSetDeviceInfo(int slot, const uint8_t info[64]) {
  if (info == nullptr) return VT_ERR_ARGUMENT;
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    std::memcpy(t.deviceInfo.data(), info, layout::kDeviceInfoSize);
    changed = true;
    return VT_OK;
  });
}

int VT_API VtGetDeviceInfo(int slot, uint8_t info[64]) {
  if (info == nullptr) return VT_ERR_ARGUMENT;
  return ReadToken(slot, [&](TokenImage &t, bool &) {
    std::memcpy(info, t.deviceInfo.data(), layout::kDeviceInfoSize);
    return VT_OK;
  });
}

int VT_API VtSetSerial(int slot, const uint8_t serial4[4]) {
  if (serial4 == nullptr) return VT_ERR_ARGUMENT;
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    std::memcpy(t.serial.data(), serial4, 4);
    changed = true;
    return VT_OK;
  });
}

int VT_API VtGetSerial(int slot, uint8_t serial4[4]) {
  if (serial4 == nullptr) return VT_ERR_ARGUMENT;
  return ReadToken(slot, [&](TokenImage &t, bool &) {
    std::memcpy(serial4, t.serial.data(), 4);
    return VT_OK;
  });
}

int VT_API VtGetDeviceName(int slot, char *name, uint32_t capacity) {
  if (name == nullptr) return VT_ERR_ARGUMENT;
  return ReadToken(slot, [&](TokenImage &t, bool &) {
    if (t.deviceName.size() + 1 > capacity) return VT_ERR_CAPACITY;
    std::memcpy(name, t.deviceName.c_str(), t.deviceName.size() + 1);
    return VT_OK;
  });
}

int VT_API VtSetDeviceName(int slot, const char *name) {
  if (!IsValidDeviceName(name)) return VT_ERR_ARGUMENT;
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    t.deviceName = name;
    changed = true;
    return VT_OK;
  });
}

int VT_API VtSetExtraReaders(int count) {
  if (count < 0 || count > kMaxExtraReaders) return VT_ERR_ARGUMENT;
  return WithFolder([&](ImageFolder &folder) {
    FolderLockScope lock(folder);
    return lock.Locked() && folder.SetExtraReaders(count) ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtExtraReaders(void) {
  return WithFolder([&](ImageFolder &folder) { return folder.ExtraReaders(); });
}

int VT_API VtReaderCount(void) {
  return WithFolder([&](ImageFolder &folder) { return folder.ReaderCount(); });
}

int VT_API VtPersonalise(int slot, const char *userPin, const char *soPin) {
  if (!PinLengthOk(userPin, 2) || !PinLengthOk(soPin, 1)) return VT_ERR_ARGUMENT;
  return WithDf(slot, layout::ApplicationPath(0).c_str(), true, [&](FileNode &df) { return SetPins(df, userPin, soPin) ? VT_OK : VT_ERR_IO; });
}

// ---- PIN and SO key records -------------------------------------------------

int VT_API VtGetUserPin(int slot, const char *dfPath, VtSecretRecord *record) {
  if (record == nullptr) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, false, [&](FileNode &df) {
    ToRecord(df.userPin, *record);
    return VT_OK;
  });
}

int VT_API VtSetUserPin(int slot, const char *dfPath, const VtSecretRecord *record) {
  if (record == nullptr) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, true, [&](FileNode &df) { return FromRecord(*record, df.userPin); });
}

int VT_API VtGetSoKey(int slot, const char *dfPath, VtSecretRecord *record) {
  if (record == nullptr) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, false, [&](FileNode &df) {
    ToRecord(df.soKey, *record);
    return VT_OK;
  });
}

int VT_API VtSetSoKey(int slot, const char *dfPath, const VtSecretRecord *record) {
  if (record == nullptr) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, true, [&](FileNode &df) { return FromRecord(*record, df.soKey); });
}

// ---- Files ----------------------------------------------------------------------

int VT_API VtReadFile(int slot, const char *path, uint8_t *buffer, uint32_t capacity, uint32_t *size) {
  if (buffer == nullptr && capacity != 0) return VT_ERR_ARGUMENT;
  return ReadToken(slot, [&](TokenImage &t, bool &) {
    Located at;
    int r = Locate(t, path, at);
    if (r != VT_OK) return r;
    if (at.node->isDf) return VT_ERR_KIND;
    if (size != nullptr) *size = at.node->size;
    if (at.node->size > capacity) return VT_ERR_CAPACITY;
    if (at.node->size != 0) std::memcpy(buffer, at.node->content.data(), at.node->size);
    return VT_OK;
  });
}

int VT_API VtWriteFile(int slot, const char *path, uint32_t offset, const uint8_t *data, uint32_t length) {
  if (data == nullptr && length != 0) return VT_ERR_ARGUMENT;
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    Located at;
    int r = Locate(t, path, at);
    if (r != VT_OK) return r;
    if (at.node->isDf) return VT_ERR_KIND;
    if (offset > at.node->size || length > at.node->size - offset) return VT_ERR_RANGE;
    if (length != 0) std::memcpy(&at.node->content[offset], data, length);
    changed = true;
    return VT_OK;
  });
}

int VT_API VtCreateDf(int slot, const char *path, uint32_t totalSize) {
  if (totalSize > kMaxFileSize) return VT_ERR_ARGUMENT;
  return CreateAt(slot, path, MakeDf(0, totalSize));
}

int VT_API VtCreateEf(int slot, const char *path, uint32_t size) {
  if (size > kMaxFileSize) return VT_ERR_ARGUMENT;
  return CreateAt(slot, path, MakeEf(0, size));
}

int VT_API VtDeleteFile(int slot, const char *path) {
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    Located at;
    FilePath p;
    int r = Locate(t, path, at, &p);
    if (r != VT_OK) return r;
    if (p.empty()) return VT_ERR_ARGUMENT;  // the MF stays
    auto &siblings = at.parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (it->fid != p.back()) continue;
      siblings.erase(it);
      changed = true;
      return VT_OK;
    }
    return VT_ERR_NOT_FOUND;
  });
}

int VT_API VtFileExists(int slot, const char *path) {
  return ReadToken(slot, [&](TokenImage &t, bool &) {
    Located at;
    int r = Locate(t, path, at);
    if (r == VT_ERR_NOT_FOUND) return 0;
    if (r != VT_OK) return r;
    return at.node->isDf ? 2 : 1;
  });
}

int VT_API VtListDf(int slot, const char *dfPath, uint16_t *fids, uint32_t capacity, uint32_t *count) {
  if (fids == nullptr && capacity != 0) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, false, [&](FileNode &df) {
    const uint32_t n = static_cast<uint32_t>(df.children.size());
    if (count != nullptr) *count = n;
    if (n > capacity) return VT_ERR_CAPACITY;
    for (uint32_t i = 0; i < n; ++i) fids[i] = df.children[i].fid;
    return VT_OK;
  });
}

int VT_API VtDfSpace(int slot, const char *path, uint32_t *totalSize, uint32_t *freeSpace) {
  return WithDf(slot, path, false, [&](FileNode &df) {
    if (totalSize != nullptr) *totalSize = df.size;
    if (freeSpace != nullptr) *freeSpace = df.FreeSpace();
    return VT_OK;
  });
}

// ---- Resources ----------------------------------------------------------------------

int VT_API VtOpenHandleCount(void) {
  return WithCard([](Model &m) { return static_cast<int>(m.cards.Open()); });
}

int VT_API VtOpenReaderListCount(void) {
  return WithCard([](Model &m) { return static_cast<int>(m.lists.Open()); });
}
