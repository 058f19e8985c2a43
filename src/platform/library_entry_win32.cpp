// The DLL entry point. It reports success for every reason: the library works
// without the reader library, only the functions that need it fail (and the
// 64-bit DLL, which loads the vendor libraries at the first call that needs
// them, also without those: every call then fails as with no token).
#include <windows.h>

#include "platform/library_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: qk::LibraryAttach(); break;
    case DLL_PROCESS_DETACH:
      qk::LibraryDetach();
      qk::ReleaseVendorLibraries();
      break;
    default: break;
  }
  return TRUE;
}
