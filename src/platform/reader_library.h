// The reader library (qkreader.dll): loaded by name when a process attaches
// (or, for a loader that asks for it, at the first call that needs it),
// present completely (all three entry points) or not at all, and so until
// detach, which releases it. Watcher threads read this state while the
// loader writes it, so every field is atomic.
//
// The seam itself is the loader: load the library, resolve an entry point by
// name, release it. The 32-bit Win32 binding goes through the Windows loader
// at attach; the 64-bit one takes the reader library of the vendor route
// (vendor_route.h) at the first use, since nothing may be loaded inside
// DllMain; the host binding has the virtual token's reader functions linked
// in.
#ifndef QK_PLATFORM_READER_LIBRARY_H
#define QK_PLATFORM_READER_LIBRARY_H

#include <cstdint>

#include "qk_vendor.h"

namespace qk {

using GetDeviceNameFn = decltype(&::QK_GetDeviceName);
using GetReaderListFn = decltype(&::QK_GetReaderList);
using DestroyReaderListFn = decltype(&::QK_DestroyReaderList);

struct ReaderLibraryLoader {
  void *(*Load)();  // the library's module, or null when it is not there
  void *(*Resolve)(void *module, const char *name);
  void (*Release)(void *module);
  // False: Load runs at attach. True: attach only notes the loader, and the
  // first call that asks for the reader library runs Load, once, however
  // many threads ask at the same time; its answer then holds until detach.
  bool loadsAtFirstUse = false;
};

// The binding in use.
const ReaderLibraryLoader &ReaderLoader();

#if !defined(_WIN32)
// Host build only: puts another loader in place (one that finds no reader
// library, as on a system without qkreader.dll), or the host's back with
// null. It takes effect at the next attach.
void HostReplaceReaderLoader(const ReaderLibraryLoader *loader);
#endif

// Process attach and detach. Attach does nothing if the library is loaded
// (or, for a loader that loads at the first use, noted already). Detach
// marks it absent, also when it was never loaded, and releases it.
void ReaderLibraryAttach();
void ReaderLibraryDetach();

// These ask for the reader library: the first of them after an attach
// loads it when the loader loads at the first use.
bool ReaderLibraryLoaded();

// Entry points, or null while the reader library is absent.
GetDeviceNameFn ReaderGetDeviceName();
GetReaderListFn ReaderGetReaderList();
DestroyReaderListFn ReaderDestroyReaderList();

}  // namespace qk

#endif
