// The control interface's calls on the image folder: which folder is used,
// making, emptying and checking it, the path of a slot's image and the last
// problem met. A call that leaves the folder first writes what this process
// holds (card/slot_holds.h); one that changes several of its files holds
// every slot and the folder's lock.
#include <cstring>
#include <string>

#include "control/control_access.h"
#include "content/default_token.h"

using namespace vt;

namespace {

void CopyText(const std::string &text, char *out, uint32_t capacity) {
  if (capacity == 0) return;
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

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
  return WithWholeFolder([&](Model &m) {
    for (int s = 0; s < kSlotCount; ++s) ForgetHeldImage(m, s);
    if (!m.folder.Reset()) return VT_ERR_IO;
    if (!withDefaultToken) return VT_OK;
    TokenImage image;
    TokenIdentity id;
    if (!m.folder.DefaultTokenIdentity(id) || !MakeDefaultToken(0, id, image)) return VT_ERR_IO;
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
