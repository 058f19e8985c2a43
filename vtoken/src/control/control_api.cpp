// The control interface (vtoken_control.h): tests and tooling reach the
// tokens behind the card's back. Every function holds the model lock and,
// where it touches the folder, the folder lock.
#include <cstring>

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
    m.folder.SetDir(dir);
    return VT_OK;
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
  return WithFolder([&](FolderSession &folder) {
    if (!folder.Reset()) return VT_ERR_IO;
    if (!withDefaultToken) return VT_OK;
    TokenImage image;
    if (!MakeDefaultToken(0, layout::kDefaultDeviceId, nullptr, nullptr, image)) return VT_ERR_IO;
    return folder.Plug(0, std::move(image)) ? VT_OK : VT_ERR_IO;
  });
}

// ---- Tokens and readers --------------------------------------------------------

int VT_API VtPlugTokenEx(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  if (deviceName != nullptr && !IsValidDeviceName(deviceName)) return VT_ERR_ARGUMENT;
  return WithFolder([&](FolderSession &folder) {
    if (folder.Present(slot)) return VT_ERR_OCCUPIED;
    TokenImage image;
    if (!MakeDefaultToken(slot, deviceId, serial4, deviceName, image)) return VT_ERR_IO;
    return folder.Plug(slot, std::move(image)) ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtPlugToken(int slot, uint32_t deviceId) { return VtPlugTokenEx(slot, deviceId, nullptr, nullptr); }

int VT_API VtPullToken(int slot) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  return WithFolder([&](FolderSession &folder) {
    if (!folder.Present(slot)) return VT_ERR_NO_TOKEN;
    return folder.Pull(slot) ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtPlugBackToken(int fromSlot, int toSlot) {
  if (!ValidSlot(fromSlot) || !ValidSlot(toSlot)) return VT_ERR_ARGUMENT;
  return WithFolder([&](FolderSession &folder) {
    if (folder.Present(toSlot)) return VT_ERR_OCCUPIED;
    TokenImage image;
    int r = FromLoad(folder.LoadAside(fromSlot, image));
    if (r != VT_OK) return r;
    return folder.PlugBack(fromSlot, toSlot) ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtRemoveToken(int slot) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  return WithFolder([&](FolderSession &folder) {
    if (!folder.Present(slot)) return VT_ERR_NO_TOKEN;
    return folder.Remove(slot) ? VT_OK : VT_ERR_IO;
  });
}

int VT_API VtTokenPresent(int slot) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  return WithFolder([&](FolderSession &folder) { return folder.Present(slot) ? 1 : 0; });
}

int VT_API VtSlotMask(void) {
  return WithFolder([&](FolderSession &folder) { return folder.SlotMask(); });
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
  return WithToken(slot, [&](TokenImage &t, bool &) {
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
  return WithToken(slot, [&](TokenImage &t, bool &) {
    std::memcpy(serial4, t.serial.data(), 4);
    return VT_OK;
  });
}

int VT_API VtGetDeviceName(int slot, char *name, uint32_t capacity) {
  if (name == nullptr) return VT_ERR_ARGUMENT;
  return WithToken(slot, [&](TokenImage &t, bool &) {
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
  return WithFolder([&](FolderSession &folder) { return folder.SetExtraReaders(count) ? VT_OK : VT_ERR_IO; });
}

int VT_API VtExtraReaders(void) {
  return WithFolder([&](FolderSession &folder) { return folder.ExtraReaders(); });
}

int VT_API VtReaderCount(void) {
  return WithFolder([&](FolderSession &folder) {
    return folder.ReaderCount();
  });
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
  return WithToken(slot, [&](TokenImage &t, bool &) {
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
  return WithToken(slot, [&](TokenImage &t, bool &) {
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
