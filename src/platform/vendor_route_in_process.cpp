// The vendor libraries in this process: QK_CardCmd.dll and Pemoex.dll found
// by the normal search of LoadLibrary (the program's folder, the system
// folders, the current folder, PATH: where the loader looks for the 32-bit
// DLL's imports) and bound by export number, as the 32-bit DLL's import
// libraries bind them; qkreader.dll by name when it is there. A library of
// the other width, or one that lacks an export the library binds, does not
// open the route.
#include "platform/vendor_route.h"

#include <windows.h>
// windows.h names CreateFile as a macro; the card table's member keeps its
// own name.
#undef CreateFile

namespace qk {
namespace {

CardLibrary g_card;  // filled once by the opening, read only afterwards
AuthoriserLibrary g_authoriser;
HMODULE g_cardModule = nullptr;
HMODULE g_authoriserModule = nullptr;
HMODULE g_readerModule = nullptr;

template <typename Fn>
bool Bind(HMODULE module, WORD exportNumber, Fn *fn) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(exportNumber))));
  return *fn != nullptr;
}

// The export numbers of QK_CardCmd.dll (qk_vendor.h).
bool BindCardLibrary(HMODULE module, CardLibrary *card) {
  return Bind(module, 1, &card->Transmit) && Bind(module, 2, &card->Reset) && Bind(module, 3, &card->Open) &&
         Bind(module, 4, &card->Close) && Bind(module, 10, &card->ChangePin) && Bind(module, 11, &card->CreateFile) &&
         Bind(module, 18, &card->GetFileInfo) && Bind(module, 19, &card->GetChallenge) &&
         Bind(module, 32, &card->ReadBinary) && Bind(module, 35, &card->SelectFile) &&
         Bind(module, 38, &card->UpdateBinary) && Bind(module, 39, &card->VerifyPin) &&
         Bind(module, 43, &card->GetDeviceInfo) && Bind(module, 45, &card->EraseDf) && Bind(module, 53, &card->GetSerial);
}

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
    complete = g_authoriserModule != nullptr && Bind(g_authoriserModule, 7, &g_authoriser.Authenticate);
  }
  if (!complete) {
    Close();
    return false;
  }
  // Optional: the library works without it, only the functions that need it
  // fail. Its entry points are the reader seam's to resolve.
  g_readerModule = LoadLibraryA("qkreader.dll");
  *route = VendorRoute{&g_card, &g_authoriser, g_readerModule, ResolveByName, Close};
  return true;
}

}  // namespace qk
