// The reader library (qkreader.dll): loaded by name when a process attaches,
// present completely (all three entry points) or not at all, released at
// detach. Watcher threads read this state while the loader writes it, so
// every field is atomic.
//
// The seam itself is the loader: load the library, resolve an entry point by
// name, release it. The Win32 binding goes through the Windows loader; the
// host binding has the virtual token's reader functions linked in.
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
};

// The binding in use.
const ReaderLibraryLoader &ReaderLoader();

#if !defined(_WIN32)
// Host build only: puts another loader in place (one that finds no reader
// library, as on a system without qkreader.dll), or the host's back with
// null. It takes effect at the next attach.
void HostReplaceReaderLoader(const ReaderLibraryLoader *loader);
#endif

// Process attach and detach. Attach does nothing if the library is loaded.
void ReaderLibraryAttach();
void ReaderLibraryDetach();

bool ReaderLibraryLoaded();

// Entry points, or null while the reader library is absent.
GetDeviceNameFn ReaderGetDeviceName();
GetReaderListFn ReaderGetReaderList();
DestroyReaderListFn ReaderDestroyReaderList();

}  // namespace qk

#endif
