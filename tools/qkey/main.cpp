// qkey: the QK_KeyDev command-line tool.
#include "command.h"

int main(int argc, char **argv) {
  qkey::Args line;
  const int done = tool_cli::Parse(qkey::QkeyTool(), argc, argv, &line);
  if (done >= 0) return done;
  return line.command->run(line);
}
