/*
 * Keeps the reader library's module handle and three entry points in atomics, which other threads
 * read without a lock. Attach resolves all three names before it publishes anything; detach clears
 * the state and then releases the module. A non-null g_module is what counts as loaded.
 */
#include "frame/reader_library.h"

#include <atomic>

namespace qk {
namespace {

std::atomic<void *> g_module{nullptr};
std::atomic<GetDeviceNameFn> g_getDeviceName{nullptr};
std::atomic<GetReaderListFn> g_getReaderList{nullptr};
std::atomic<DestroyReaderListFn> g_destroyReaderList{nullptr};

void MarkAbsent() {
  // Entry points go first so a reader never sees a handle without them.
  g_getDeviceName.store(nullptr);
  g_getReaderList.store(nullptr);
  g_destroyReaderList.store(nullptr);
  g_module.store(nullptr);
}

}  // namespace

void ReaderLibraryAttach() {
  // A second load would take another reference, while detach releases just one.
  if (g_module.load() != nullptr) return;
  void *module = reader_binding::Load();
  if (module == nullptr) return;
  auto getDeviceName = reinterpret_cast<GetDeviceNameFn>(reader_binding::Resolve(module, "QK_GetDeviceName"));
  auto getReaderList = reinterpret_cast<GetReaderListFn>(reader_binding::Resolve(module, "QK_GetReaderList"));
  auto destroyReaderList =
      reinterpret_cast<DestroyReaderListFn>(reader_binding::Resolve(module, "QK_DestroyReaderList"));
  if (getDeviceName == nullptr || getReaderList == nullptr || destroyReaderList == nullptr) {
    reader_binding::Release(module);
    MarkAbsent();
    return;
  }
  g_getDeviceName.store(getDeviceName);
  g_getReaderList.store(getReaderList);
  g_destroyReaderList.store(destroyReaderList);
  // Stored last, so during an attach a thread that sees the handle also finds the entry points
  // stored.
  g_module.store(module);
}

void ReaderLibraryDetach() {
  void *module = g_module.load();
  // Cleared before the release, so later lookups get null, not an address in an unloaded module.
  MarkAbsent();
  if (module != nullptr) reader_binding::Release(module);
}

bool ReaderLibraryLoaded() { return g_module.load() != nullptr; }

GetDeviceNameFn ReaderGetDeviceName() { return g_getDeviceName.load(); }
GetReaderListFn ReaderGetReaderList() { return g_getReaderList.load(); }
DestroyReaderListFn ReaderDestroyReaderList() { return g_destroyReaderList.load(); }

}  // namespace qk
