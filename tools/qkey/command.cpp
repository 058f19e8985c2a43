#include "command.h"

#include <cstdio>
#include <cstdlib>

#include "frame/result_codes.h"
#include "qk_keydev.h"

namespace qkey {

bool Args::Has(const std::string &name) const {
  for (const auto &o : options)
    if (o.first == name) return true;
  return false;
}

std::string Args::Get(const std::string &name, const std::string &fallback) const {
  for (const auto &o : options)
    if (o.first == name) return o.second;
  return fallback;
}

int Report(const char *what, int32_t resultCode) {
  if (resultCode == QK_OK) return kExitOk;
  std::fprintf(stderr, "qkey %s: result %d %s: %s\n", what, static_cast<int>(resultCode), qk::ResultCodeName(resultCode),
               qk::ResultCodeText(resultCode));
  return kExitFailed;
}

bool ParseNumber(const std::string &text, uint32_t *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-') return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool ResolveDevice(const Args &args, uint32_t *deviceId) {
  if (args.Has("device")) {
    if (!ParseNumber(args.Get("device"), deviceId)) {
      std::fprintf(stderr, "qkey: --device needs a number, got '%s'\n", args.Get("device").c_str());
      return false;
    }
    return true;
  }
  uint32_t slot = 0;
  if (args.Has("slot") && !ParseNumber(args.Get("slot"), &slot)) {
    std::fprintf(stderr, "qkey: --slot needs a number, got '%s'\n", args.Get("slot").c_str());
    return false;
  }
  const int32_t rc = TK_ConnectDev(static_cast<int32_t>(slot), deviceId);
  if (rc != QK_OK) {
    std::fprintf(stderr, "qkey: no token in slot %u\n", slot);
    Report("connect", rc);
    return false;
  }
  return true;
}

}  // namespace qkey
