#include "tool_args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vtool {

namespace {

const char *const kValueOptions[] = {"dir", "device-id", "serial", "name", "app", "container", "exchange",
                                     "signature", "user-pin-env", "so-pin-env", "user-pin-fd", "so-pin-fd",
                                     "max-tries", "to"};
const char *const kFlags[] = {"all", "empty", "help", "allow-duplicate-id"};

bool In(const char *const *list, size_t n, const std::string &name) {
  for (size_t i = 0; i < n; ++i)
    if (name == list[i]) return true;
  return false;
}

}  // namespace

bool Args::Has(const std::string &name) const {
  for (const auto &o : options)
    if (o.first == name) return true;
  return false;
}

std::string Args::Get(const std::string &name, const std::string &fallback) const {
  // The last one given wins, as in most tools.
  std::string value = fallback;
  for (const auto &o : options)
    if (o.first == name) value = o.second;
  return value;
}

bool ParseArgs(int argc, char **argv, Args &args) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
      args.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2), value;
    size_t eq = name.find('=');
    bool inlineValue = eq != std::string::npos;
    if (inlineValue) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (In(kFlags, sizeof kFlags / sizeof kFlags[0], name) && !inlineValue) {
      args.options.emplace_back(name, "");
      continue;
    }
    if (!In(kValueOptions, sizeof kValueOptions / sizeof kValueOptions[0], name)) {
      std::fprintf(stderr, "vtoken: unknown option --%s\n", name.c_str());
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vtoken: --%s needs a value\n", name.c_str());
        return false;
      }
      value = argv[++i];
    }
    args.options.emplace_back(name, value);
  }
  return true;
}

bool ParseNumber(const std::string &text, uint32_t min, uint32_t max, uint32_t &value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace vtool
