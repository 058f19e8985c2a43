// Hooks of the host build that stand in for what the Windows loader does to
// the DLL: process attach and detach, and a system without qkreader.dll.
#ifndef QK_FRAME_HOST_HOOKS_H
#define QK_FRAME_HOST_HOOKS_H

namespace qk {

// Runs what DllMain runs for DLL_PROCESS_ATTACH / DLL_PROCESS_DETACH. The
// host library attaches itself when the program starts.
void LibraryAttach();
void LibraryDetach();

#if !defined(_WIN32)
void HostSetReaderLibraryInstalled(bool installed);
#endif

}  // namespace qk

#endif
