// qkey: the QK_KeyDev command-line tool.
#include <string>
#include <vector>

#include "binary_io.h"
#include "command.h"
#include "library_check.h"
#if defined(_WIN64)
#include "library_internals.h"
#endif

int main(int argc, char **argv) {
  tool_io::UnbufferedErrors();
  qkey::Args line;
  const int done = tool_cli::Parse(qkey::QkeyTool(), argc, argv, &line);
  if (done >= 0) return done;
  // The vendor libraries first: QK_KeyDev.dll cannot load without them.
  std::vector<tool_libs::Library> libraries = {{"QK_CardCmd.dll", "the token's card-command library"},
                                               {"Pemoex.dll", "the token's authorisation library"}};
#if defined(_WIN64)
  // Without x64 ones, the library takes the 32-bit ones through the bridge
  // beside it (and beside qkey.exe, for the tool's own binding), if the
  // bridge finds them: the tool's own route says.
  if (!(tool_libs::Loads("QK_CardCmd.dll") && tool_libs::Loads("Pemoex.dll")) &&
      tool_libs::BesideProgram("qkbridge32.exe") && std::string(qk::ChosenVendorRoute().name) == "bridge")
    libraries.clear();
#endif
  libraries.push_back({"QK_KeyDev.dll", "the library itself"});
  if (!tool_libs::LoadLibraries("qkey", libraries)) return qkey::kExitInput;
  return line.command->run(line);
}
