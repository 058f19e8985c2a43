#include "virtual_token.h"

#include "vtoken_control.h"

#if defined(_WIN32)
#include "library_internals.h"
#endif

namespace qkey {

namespace {

struct Control {
  int(VT_API *slotMask)();
  const char *(VT_API *imageDir)();
  const char *(VT_API *resultText)(int);
};

#if defined(_WIN32)
template <typename F>
F Resolve(qk::SystemModule module, const char *name) {
  return reinterpret_cast<F>(qk::System().GetProc(module, name));
}

// Null members when QK_CardCmd.dll is not the virtual token's. The module
// stays loaded (the tool imports it anyway) for the life of the process.
Control Find() {
  Control c{nullptr, nullptr, nullptr};
  qk::SystemModule module = qk::System().LoadLibrary("QK_CardCmd.dll");
  if (module == nullptr) return c;
  c.slotMask = Resolve<decltype(c.slotMask)>(module, "VtSlotMask");
  c.imageDir = Resolve<decltype(c.imageDir)>(module, "VtImageDir");
  c.resultText = Resolve<decltype(c.resultText)>(module, "VtResultText");
  if (c.slotMask == nullptr || c.imageDir == nullptr || c.resultText == nullptr) c = Control{nullptr, nullptr, nullptr};
  return c;
}
#else
Control Find() { return Control{VtSlotMask, VtImageDir, VtResultText}; }
#endif

const Control &Functions() {
  static const Control control = Find();
  return control;
}

}  // namespace

bool VirtualTokenPresent() { return Functions().slotMask != nullptr; }

std::string VirtualFolderProblem() {
  const Control &c = Functions();
  if (c.slotMask == nullptr) return "";
  const int mask = c.slotMask();
  if (mask >= 0) return "";
  return std::string("the virtual token's image folder ") + c.imageDir() + " cannot be used: " + c.resultText(mask);
}

}  // namespace qkey
