// The reader library's state, the same for both bindings.
#include "platform/reader_library.h"

#include <atomic>

namespace qk {
namespace {

std::atomic<void *> g_module{nullptr};
std::atomic<const ReaderLibraryLoader *> g_loader{nullptr};  // the one that loaded g_module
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
  if (g_module.load() != nullptr) return;
  const ReaderLibraryLoader &loader = ReaderLoader();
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

void ReaderLibraryDetach() {
  void *module = g_module.load();
  const ReaderLibraryLoader *loader = g_loader.load();
  MarkAbsent();
  if (module != nullptr && loader != nullptr) loader->Release(module);
}

bool ReaderLibraryLoaded() { return g_module.load() != nullptr; }

GetDeviceNameFn ReaderGetDeviceName() { return g_getDeviceName.load(); }
GetReaderListFn ReaderGetReaderList() { return g_getReaderList.load(); }
DestroyReaderListFn ReaderDestroyReaderList() { return g_destroyReaderList.load(); }

}  // namespace qk
