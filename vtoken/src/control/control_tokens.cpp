// The control interface's calls on the tokens in their slots and on the
// readers without one: plug, pull, plug back and remove a token, its device
// information, serial number and device name, and the reader count. A call
// that changes a token holds it as a handle would (control_access.h); one
// that changes several files of the folder also holds the folder's lock.
#include <cstdio>
#include <cstring>
#include <string>

#include "control/control_access.h"
#include "content/default_token.h"
#include "vtoken_layout.h"

using namespace vt;

namespace {

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

}  // namespace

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
    const auto others = m.folder.Identities(slot);
    auto holder = [&](uint32_t id) -> const std::string * {
      for (const auto &o : others)
        if (o.second.deviceId == id) return &o.first;
      return nullptr;
    };
    const bool unique = m.folder.UniqueIdentities();
    uint32_t id = deviceId;
    const std::string *shared = nullptr;
    if (id == 0 && !unique) {
      id = layout::kDefaultDeviceId + static_cast<uint32_t>(slot);
      while (id == 0 || holder(id) != nullptr) ++id;
    } else if (id != 0 && (shared = holder(id)) != nullptr && !(flags & VT_PLUG_ALLOW_DUPLICATE_ID)) {
      m.folder.Problems().Report("DeviceId " + Hex32(id) + " is the token's in " + *shared + " already");
      return VT_ERR_DUPLICATE_ID;
    }
    // In a folder that asks for identities of their own, what the caller
    // leaves to the token is drawn; elsewhere it follows the DeviceId.
    TokenIdentity identity;
    if (!m.folder.NewTokenIdentity(slot, id, serial4, deviceName, identity)) return VT_ERR_IO;
    id = identity.deviceId;
    TokenImage image;
    if (!MakeDefaultToken(slot, identity, image)) return VT_ERR_IO;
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
