// The reader library (qkreader.dll): loaded by name when a process attaches,
// present completely (all three entry points) or not at all, released at
// detach. Watcher threads read this state while the loader writes it, so
// every field is atomic.
#ifndef QK_FRAME_READER_LIBRARY_H
#define QK_FRAME_READER_LIBRARY_H

#include <cstdint>

#include "qk_vendor.h"

namespace qk {

using GetDeviceNameFn = decltype(&::QK_GetDeviceName);
using GetReaderListFn = decltype(&::QK_GetReaderList);
using DestroyReaderListFn = decltype(&::QK_DestroyReaderList);

// Process attach and detach. Attach does nothing if the library is loaded.
void ReaderLibraryAttach();
void ReaderLibraryDetach();

bool ReaderLibraryLoaded();

// Entry points, or null while the reader library is absent.
GetDeviceNameFn ReaderGetDeviceName();
GetReaderListFn ReaderGetReaderList();
DestroyReaderListFn ReaderDestroyReaderList();

// Platform binding: load by name, resolve by name, release.
namespace reader_binding {
void *Load();
void *Resolve(void *module, const char *name);
void Release(void *module);
}  // namespace reader_binding

}  // namespace qk

#endif
