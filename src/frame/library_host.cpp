// The host library attaches when the program starts and detaches when it
// ends, as a DLL does when its process loads and unloads it.
#include "frame/host_hooks.h"

namespace {
struct HostLibrary {
  HostLibrary() { qk::LibraryAttach(); }
  ~HostLibrary() { qk::LibraryDetach(); }
} g_hostLibrary;
}  // namespace
