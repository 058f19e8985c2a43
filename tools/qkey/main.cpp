// qkey: the QK_KeyDev command-line tool.
#include "binary_io.h"
#include "command.h"

int main(int argc, char **argv) {
  tool_io::UnbufferedErrors();
  qkey::Args line;
  const int done = tool_cli::Parse(qkey::QkeyTool(), argc, argv, &line);
  if (done >= 0) return done;
  return line.command->run(line);
}
