// secure_state_probe: loads QK_KeyDev.dll from the folder above its own
// (dependencies from there too), calls export 25, TK_ClearSecureState, and
// prints RESULT <code>. Started from a folder that holds stand-ins of the
// system libraries, so that those are the ones the library finds.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir = path;
  dir = dir.substr(0, dir.find_last_of("\\/"));
  const std::string dll = dir.substr(0, dir.find_last_of("\\/") + 1) + "QK_KeyDev.dll";
  HMODULE module = LoadLibraryExA(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    std::printf("ERROR load %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  using ClearSecureStateFn = int32_t(__stdcall *)();
  auto clear = reinterpret_cast<ClearSecureStateFn>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(25))));
  if (clear == nullptr) {
    std::printf("ERROR export\n");
    return 1;
  }
  std::fflush(stdout);
  const int32_t rc = clear();
  std::printf("RESULT %d\n", static_cast<int>(rc));
  FreeLibrary(module);
  return 0;
}
