// The vendor libraries in this process: QK_CardCmd.dll and Pemoex.dll found
// by the normal search of LoadLibrary (the program's folder, the system
// folders, the current folder, PATH: where the loader looks for the 32-bit
// DLL's imports) and bound by export number, as the 32-bit DLL's import
// libraries bind them; qkreader.dll by name when it is there. A library of
// the other width, or one that lacks an export the library binds, does not
// open the route.
#include "platform/vendor_route.h"
#include "platform/vendor_binding_win32.h"

namespace qk {
namespace {

CardLibrary g_card;  // filled once by the opening, read only afterwards
AuthoriserLibrary g_authoriser;
HMODULE g_cardModule = nullptr;
HMODULE g_authoriserModule = nullptr;
HMODULE g_readerModule = nullptr;

void *ResolveByName(void *module, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void Release(HMODULE *module) {
  if (*module != nullptr) FreeLibrary(*module);
  *module = nullptr;
}

void Close() {
  Release(&g_readerModule);
  Release(&g_authoriserModule);
  Release(&g_cardModule);
}

}  // namespace

bool OpenInProcessRoute(VendorRoute *route) {
  // Each library is checked as soon as it is loaded, so that one that does
  // not fit stops the route before the next is loaded.
  g_cardModule = LoadLibraryA("QK_CardCmd.dll");
  bool complete = g_cardModule != nullptr && BindCardLibrary(g_cardModule, &g_card);
  if (complete) {
    g_authoriserModule = LoadLibraryA("Pemoex.dll");
    complete = g_authoriserModule != nullptr && BindAuthoriser(g_authoriserModule, &g_authoriser);
  }
  if (!complete) {
    Close();
    return false;
  }
  // Optional: the library works without it, only the functions that need it
  // fail. Its entry points are the reader seam's to resolve.
  g_readerModule = LoadLibraryA("qkreader.dll");
  *route = VendorRoute{&g_card, &g_authoriser, g_readerModule, ResolveByName, Close, "in process"};
  return true;
}

}  // namespace qk
