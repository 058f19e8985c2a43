// qkey: the QK_KeyDev command-line tool.
#include "binary_io.h"
#include "command.h"
#include "library_check.h"

int main(int argc, char **argv) {
  tool_io::UnbufferedErrors();
  qkey::Args line;
  const int done = tool_cli::Parse(qkey::QkeyTool(), argc, argv, &line);
  if (done >= 0) return done;
  // The vendor libraries first: QK_KeyDev.dll cannot load without them.
  if (!tool_libs::LoadLibraries("qkey", {{"QK_CardCmd.dll", "the token's card-command library"},
                                         {"Pemoex.dll", "the token's authorisation library"},
                                         {"QK_KeyDev.dll", "the library itself"}}))
    return qkey::kExitInput;
  return line.command->run(line);
}
