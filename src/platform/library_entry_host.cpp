// The host library attaches when the program starts and detaches when it
// ends, as a DLL does when its process loads and unloads it. Programs link
// this object whole (it is never called, only constructed).
#include "platform/library_entry.h"

namespace {
struct HostLibrary {
  HostLibrary() { qk::LibraryAttach(); }
  ~HostLibrary() { qk::LibraryDetach(); }
} g_hostLibrary;
}  // namespace
