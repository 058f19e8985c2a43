// Where the loader enters the library: when a process attaches it and when
// it detaches it. The bindings make these calls: DllMain on Windows
// (library_entry_win32.cpp, a source of the DLL itself) and, in the host
// library, an object that is made when the program starts and destroyed when
// it ends (library_entry_host.cpp). What they do is the frame's
// (frame/library_lifecycle.cpp); they are declared here, like any callback,
// so that the entry point needs nothing from the layers above.
// ReleaseVendorLibraries is the platform bindings' own.
#ifndef QK_PLATFORM_LIBRARY_ENTRY_H
#define QK_PLATFORM_LIBRARY_ENTRY_H

namespace qk {

// What DllMain runs for DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH.
void LibraryAttach();
void LibraryDetach();

// What DllMain runs after LibraryDetach: the Windows bindings release the
// vendor libraries that they loaded themselves (the 64-bit DLL's vendor
// route, vendor_route.h). The 32-bit DLL's are bound by the loader, which
// releases them with it.
void ReleaseVendorLibraries();

}  // namespace qk

#endif
