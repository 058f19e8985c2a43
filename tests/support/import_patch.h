// Win32 only: puts a function of the test's own in place of one that a
// loaded module imports by name, by rewriting that module's import address
// table, so that a test can count (and pass on) the calls a DLL makes to a
// system library. Only the module's own calls go through the entry.
#ifndef QK_TESTS_SUPPORT_IMPORT_PATCH_H
#define QK_TESTS_SUPPORT_IMPORT_PATCH_H

#include <windows.h>

#include <cstring>

namespace qk_test {

// Makes module's import of library!function call replacement and returns
// what the entry held before, or null when the module does not import it by
// name. Put the returned value back the same way to undo it.
inline void *ReplaceImport(HMODULE module, const char *library, const char *function, void *replacement) {
  if (module == nullptr) return nullptr;
  auto *base = reinterpret_cast<BYTE *>(module);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto *entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); entry->Name != 0;
       ++entry) {
    if (lstrcmpiA(reinterpret_cast<const char *>(base + entry->Name), library) != 0) continue;
    if (entry->OriginalFirstThunk == 0) return nullptr;  // no names to find it by
    auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->OriginalFirstThunk);
    auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
        return nullptr;
      void *previous = reinterpret_cast<void *>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return previous;
    }
  }
  return nullptr;
}

}  // namespace qk_test

#endif
