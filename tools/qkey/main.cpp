// qkey: the QK_KeyDev command-line tool.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "command.h"

namespace {

// Options that take no value.
bool IsFlag(const char *name) {
  for (const char *flag : {"yes", "keep", "with-user-pin", "with-so-pin"})
    if (std::strcmp(name, flag) == 0) return true;
  return false;
}

void PrintUsage(FILE *out) {
  std::fprintf(out,
               "usage: qkey COMMAND [ARGUMENTS] [OPTIONS]\n\n"
               "Works on a QK token through QK_KeyDev. Most commands take the token as\n"
               "--slot N (default 0) or --device ID (the DeviceId that 'connect' prints).\n\n"
               "commands:\n");
  for (const qkey::Command &c : qkey::Commands()) {
    char head[64];
    std::snprintf(head, sizeof head, "%s %s", c.name, c.synopsis);
    std::fprintf(out, "  %-34s %s\n", head, c.help);
  }
  std::fprintf(out,
               "\nwrite, read and delete take --with-user-pin / --with-so-pin to prove a PIN\n"
               "first in the same run. PINs are read from the terminal without echo, or\n"
               "from --pin-env NAME / --pin-fd N (--so-pin-env, --old-pin-env, --new-pin-env, ...).\n"
               "\nexit codes: 0 success, 1 the library reported a failure (its result code\n"
               "is printed with its meaning), 2 wrong usage, 3 a file or input could not be used.\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? qkey::kExitUsage : qkey::kExitOk;
  }
  const qkey::Command *command = nullptr;
  for (const qkey::Command &c : qkey::Commands()) {
    if (std::strcmp(c.name, argv[1]) == 0) command = &c;
  }
  if (command == nullptr) {
    std::fprintf(stderr, "qkey: unknown command '%s' (see qkey --help)\n", argv[1]);
    return qkey::kExitUsage;
  }
  qkey::Args args;
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strcmp(a, "--help") == 0) {
      std::printf("usage: qkey %s %s\n%s\n", command->name, command->synopsis, command->help);
      return qkey::kExitOk;
    }
    if (std::strncmp(a, "--", 2) == 0) {
      const char *eq = std::strchr(a, '=');
      if (eq != nullptr) {
        args.options.emplace_back(std::string(a + 2, eq), std::string(eq + 1));
      } else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0 && !IsFlag(a + 2)) {
        args.options.emplace_back(std::string(a + 2), std::string(argv[++i]));
      } else {
        args.options.emplace_back(std::string(a + 2), std::string());
      }
    } else {
      args.positional.emplace_back(a);
    }
  }
  return command->run(args);
}
