// The DLLs a Win32 tool runs on, loaded and named before its first call of
// them: the tools link them for loading at that first call (delay-load
// import libraries), so a missing one is told in words, with where Windows
// looked and how to run on the bundle's virtual token, instead of the
// program failing to start with no word. Off Windows there is nothing to
// load: the native tools have the library and the virtual token linked in.
#ifndef QK_TOOLS_LIBRARY_CHECK_H
#define QK_TOOLS_LIBRARY_CHECK_H

#include <string>
#include <vector>

namespace tool_libs {

struct Library {
  const char *name;  // "QK_CardCmd.dll"
  const char *what;  // "the token's card-command library"
};

// Loads each library, in order, as the program's own imports would be found
// (beside the program, then the system folders and PATH), and keeps it
// loaded. For each that does not load: "TOOL: NAME (WHAT) ..." with the
// reason on stderr; then where Windows looked and, when the bundle's virtual
// token lies beside the program's folder, the PATH (or WINEPATH) line that
// runs on it. False when one does not load.
bool LoadLibraries(const char *tool, const std::vector<Library> &libraries);

// True when the library loads (and it stays loaded), saying nothing.
bool Loads(const char *name);

// True when the file lies beside the program.
bool BesideProgram(const char *name);

// The file a loaded library came from; "" when it is not loaded (or off
// Windows).
std::string LoadedFrom(const char *name);

}  // namespace tool_libs

#endif
