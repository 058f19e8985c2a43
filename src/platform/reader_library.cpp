// The reader library's state, the same for every binding.
#include "platform/reader_library.h"

#include <atomic>
#include <mutex>

namespace qk {
namespace {

std::atomic<void *> g_module{nullptr};
std::atomic<const ReaderLibraryLoader *> g_loader{nullptr};  // the one that loaded g_module
std::atomic<GetDeviceNameFn> g_getDeviceName{nullptr};
std::atomic<GetReaderListFn> g_getReaderList{nullptr};
std::atomic<DestroyReaderListFn> g_destroyReaderList{nullptr};
// A loader noted at attach that loads at the first use, until it has.
std::atomic<const ReaderLibraryLoader *> g_pending{nullptr};
// Held by the first use while it loads, so that the others wait for its
// answer rather than see the library absent meanwhile. Never taken by
// attach or detach (DllMain).
std::mutex g_firstUse;

void MarkAbsent() {
  // Entry points go first so a reader never sees a handle without them.
  g_getDeviceName.store(nullptr);
  g_getReaderList.store(nullptr);
  g_destroyReaderList.store(nullptr);
  g_module.store(nullptr);
}

void LoadWith(const ReaderLibraryLoader &loader) {
  void *module = loader.Load();
  if (module == nullptr) return;
  auto getDeviceName = reinterpret_cast<GetDeviceNameFn>(loader.Resolve(module, "QK_GetDeviceName"));
  auto getReaderList = reinterpret_cast<GetReaderListFn>(loader.Resolve(module, "QK_GetReaderList"));
  auto destroyReaderList = reinterpret_cast<DestroyReaderListFn>(loader.Resolve(module, "QK_DestroyReaderList"));
  if (getDeviceName == nullptr || getReaderList == nullptr || destroyReaderList == nullptr) {
    loader.Release(module);
    MarkAbsent();
    return;
  }
  g_loader.store(&loader);
  g_getDeviceName.store(getDeviceName);
  g_getReaderList.store(getReaderList);
  g_destroyReaderList.store(destroyReaderList);
  g_module.store(module);
}

// Every question about the reader library comes here first; after the first
// use this is one atomic load.
void LoadIfPending() {
  if (g_pending.load(std::memory_order_acquire) == nullptr) return;
  std::lock_guard<std::mutex> lock(g_firstUse);
  const ReaderLibraryLoader *pending = g_pending.load(std::memory_order_acquire);
  if (pending == nullptr) return;  // another thread's first use has decided
  LoadWith(*pending);
  g_pending.store(nullptr, std::memory_order_release);
}

}  // namespace

void ReaderLibraryAttach() {
  if (g_module.load() != nullptr || g_pending.load() != nullptr) return;
  const ReaderLibraryLoader &loader = ReaderLoader();
  if (loader.loadsAtFirstUse) {
    g_pending.store(&loader, std::memory_order_release);
    return;
  }
  LoadWith(loader);
}

void ReaderLibraryDetach() {
  g_pending.store(nullptr, std::memory_order_release);  // never asked for: nothing to load any more
  void *module = g_module.load();
  const ReaderLibraryLoader *loader = g_loader.load();
  MarkAbsent();
  if (module != nullptr && loader != nullptr) loader->Release(module);
}

bool ReaderLibraryLoaded() {
  LoadIfPending();
  return g_module.load() != nullptr;
}

GetDeviceNameFn ReaderGetDeviceName() {
  LoadIfPending();
  return g_getDeviceName.load();
}
GetReaderListFn ReaderGetReaderList() {
  LoadIfPending();
  return g_getReaderList.load();
}
DestroyReaderListFn ReaderDestroyReaderList() {
  LoadIfPending();
  return g_destroyReaderList.load();
}

}  // namespace qk
