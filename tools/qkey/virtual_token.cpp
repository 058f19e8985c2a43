/*
 * Tells whether the vendor libraries are the virtual token's, and words its problems and its
 * origin for messages. Everything starts from Functions(), which looks the control functions up
 * once and keeps them for the process: from the exports of QK_CardCmd.dll on Windows, from the
 * linked-in functions elsewhere. A null member there means no virtual token, so the queries test
 * for it before they call. The two Problem queries first ask for the slot mask, where a negative
 * value is an error code and not a set of slots.
 */
#include "virtual_token.h"

#include "library_check.h"
#include "vtoken_control.h"
#include "vtoken_layout.h"

#if defined(_WIN32)
#include "library_internals.h"
#endif

namespace qkey {

const char kVtokenCheckHint[] = "'vtoken check' reads every image of the folder and tells what is wrong";

namespace {

constexpr const char *kVendorLibraries[] = {"QK_CardCmd.dll", "Pemoex.dll", "qkreader.dll"};

// The signatures must match those of the control functions: on Windows the pointers are cast from
// untyped exports, so the compiler cannot notice a difference.
struct Control {
  int(VT_API *slotMask)();
  const char *(VT_API *imageDir)();
  const char *(VT_API *resultText)(int);
  int(VT_API *lastProblem)(char *, uint32_t);
  int(VT_API *getDeviceInfo)(int, uint8_t *);
};

#if defined(_WIN32)
template <typename F>
F Resolve(qk::SystemModule module, const char *name) {
  return reinterpret_cast<F>(qk::System().GetProc(module, name));
}

// Null members when QK_CardCmd.dll is not the virtual token's. The module
// stays loaded (the tool runs on it anyway) for the life of the process.
Control Find() {
  Control c{};
  qk::SystemModule module = qk::System().LoadLibrary("QK_CardCmd.dll");
  if (module == nullptr) return c;
  c.slotMask = Resolve<decltype(c.slotMask)>(module, "VtSlotMask");
  c.imageDir = Resolve<decltype(c.imageDir)>(module, "VtImageDir");
  c.resultText = Resolve<decltype(c.resultText)>(module, "VtResultText");
  c.lastProblem = Resolve<decltype(c.lastProblem)>(module, "VtLastProblem");
  c.getDeviceInfo = Resolve<decltype(c.getDeviceInfo)>(module, "VtGetDeviceInfo");
  // All or nothing: a single missing export clears the whole table, so a test of slotMask alone
  // vouches for the other members.
  if (c.slotMask == nullptr || c.imageDir == nullptr || c.resultText == nullptr || c.lastProblem == nullptr ||
      c.getDeviceInfo == nullptr)
    c = Control{};
  return c;
}
#else
Control Find() {
  return Control{VtSlotMask, VtImageDir, VtResultText, VtLastProblem, VtGetDeviceInfo};
}
#endif

const Control &Functions() {
  // Find runs on the first call only, so its answer does not change later in the process.
  static const Control control = Find();
  return control;
}

// The virtual token's last problem, or the result's text when it has none.
std::string ProblemOf(int result) {
  // Calls without a null test, so callers must have checked slotMask first.
  const Control &c = Functions();
  char text[1024] = {};
  if (c.lastProblem(text, sizeof text) == VT_OK && text[0] != '\0') return text;
  return c.resultText(result);
}

}  // namespace

bool VirtualTokenPresent() { return Functions().slotMask != nullptr; }

std::string VirtualFolderProblem() {
  const Control &c = Functions();
  if (c.slotMask == nullptr) return "";
  const int mask = c.slotMask();
  // A mask of 0, no token in any slot, still means that the folder can be used.
  if (mask >= 0) return "";
  return std::string("the virtual token's image folder ") + c.imageDir() + " cannot be used: " + ProblemOf(mask) +
         " (" + kVtokenCheckHint + ")";
}

std::string VirtualSlotProblem(int slot) {
  const Control &c = Functions();
  if (c.slotMask == nullptr) return "";
  const int mask = c.slotMask();
  // The shift binds before the &: with mask 5, slot 2 gives 5 >> 2 = 1 and goes on, while slot 1
  // gives 2 & 1 = 0 and returns. A negative mask is left to VirtualFolderProblem.
  if (mask < 0 || (mask >> slot & 1) == 0) return "";
  // Only the result code matters here; the device information itself is not looked at.
  uint8_t info[vt::layout::kDeviceInfoSize];
  const int r = c.getDeviceInfo(slot, info);
  if (r == VT_OK || r == VT_ERR_NO_TOKEN) return "";
  return ProblemOf(r);
}

std::string VirtualImageFolder() {
  const Control &c = Functions();
  return c.imageDir != nullptr ? c.imageDir() : "";
}

std::vector<VendorLibrary> VendorLibraries() {
#if defined(_WIN32)
  // The reader library is loaded by name when it is first needed; whether it
  // is there is part of the answer.
  qk::ReaderLibraryAttach();
#endif
  std::vector<VendorLibrary> libraries;
  for (const char *name : kVendorLibraries) libraries.push_back({name, tool_libs::LoadedFrom(name)});
  return libraries;
}

std::string VendorLibrariesText() {
#if defined(_WIN64)
  // Asked first, because over the bridge the libraries live in another process, and the list built
  // further down describes this one.
  const qk::VendorRoute &route = qk::ChosenVendorRoute();
  if (std::string(route.name) == "bridge") {
    // The 32-bit ones, in the bridge's process: it names its card library.
    std::string text = route.bridgedVirtualToken ? "the 32-bit virtual token's, not a real token's, "
                                                 : "the 32-bit ones, ";
    text += "through qkbridge32.exe beside qkey.exe";
    if (route.bridgedCardLibrary[0] != '\0') text += std::string(": QK_CardCmd.dll from ") + route.bridgedCardLibrary;
    return text;
  }
#endif
#if defined(_WIN32)
  std::string text = VirtualTokenPresent() ? "the virtual token's, not a real token's: " : "";
  bool first = true;
  // Gives, for example, "QK_CardCmd.dll from FILE, Pemoex.dll (not installed)", where an empty
  // file stands for a library that is not loaded.
  for (const VendorLibrary &lib : VendorLibraries()) {
    text += (first ? "" : ", ") + lib.name + (lib.file.empty() ? " (not installed)" : " from " + lib.file);
    first = false;
  }
  if (VirtualTokenPresent()) text += "; image folder " + VirtualImageFolder();
  return text;
#else
  return "the virtual token, linked into this qkey, not a real token; image folder " + VirtualImageFolder();
#endif
}

}  // namespace qkey
