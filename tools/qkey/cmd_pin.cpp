// PIN and device information commands. The library does not tell how many
// tries are left, so neither does the tool: it reports the result code.
#include <cstdio>
#include <initializer_list>

#include "command.h"
#include "commands.h"
#include "pin_options.h"
#include "qk_keydev.h"

namespace qkey {

int RunSerial(const Args &args) {
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  char serial[9] = {};
  if (int32_t rc = TK_GetSerial(id, serial)) return Report("serial", rc);
  std::printf("%s\n", serial);
  return kExitOk;
}

int RunSize(const Args &args) {
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  uint32_t size = 0;
  if (int32_t rc = TK_GetTotalSize(id, &size)) return Report("size", rc);
  std::printf("%u bytes in the application directory\n", size);
  return kExitOk;
}

int RunPinInfo(const Args &args) {
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  int32_t first = 0, second = 0;
  if (int32_t rc = TK_GetPinInfo(id, 0, &first)) return Report("pin-info", rc);
  if (int32_t rc = TK_GetPinInfo(id, 1, &second)) return Report("pin-info", rc);
  std::printf("PIN information (as stored on the token): kind 0 = %d, kind 1 = %d\n", first, second);
  return kExitOk;
}

namespace {

// One PIN, one call, and the answer in words.
int WithPins(const Args &args, const char *what, std::initializer_list<std::pair<const char *, const char *>> roles,
             int32_t (*call)(uint32_t, const std::string *), const char *success) {
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  std::string pins[3];
  int n = 0;
  for (const auto &role : roles) {
    if (!ReadPin(args, role.first, role.second, &pins[n])) {
      for (std::string &p : pins) WipePin(&p);
      return kExitInput;
    }
    ++n;
  }
  const int32_t rc = call(id, pins);
  for (std::string &p : pins) WipePin(&p);
  if (rc != QK_OK) return Report(what, rc);
  std::printf("%s\n", success);
  return kExitOk;
}

}  // namespace

int RunVerifyPin(const Args &args) {
  return WithPins(args, "verify-pin", {{"pin", "user PIN: "}},
                  [](uint32_t id, const std::string *p) { return TK_VerifyUserPin(id, p[0].c_str()); },
                  "user PIN verified");
}

int RunChangePin(const Args &args) {
  return WithPins(args, "change-pin", {{"old-pin", "current user PIN: "}, {"new-pin", "new user PIN: "}},
                  [](uint32_t id, const std::string *p) { return TK_ChangeUserPin(id, p[0].c_str(), p[1].c_str()); },
                  "user PIN changed");
}

int RunResetPin(const Args &args) {
  return WithPins(args, "reset-pin", {{"so-pin", "SO PIN: "}, {"new-pin", "new user PIN: "}},
                  [](uint32_t id, const std::string *p) { return TK_ReWriteUserPin(id, p[0].c_str(), p[1].c_str()); },
                  "user PIN reset by the SO");
}

int RunVerifySo(const Args &args) {
  return WithPins(args, "verify-so", {{"so-pin", "SO PIN: "}},
                  [](uint32_t id, const std::string *p) { return TK_VerifySOPin(id, p[0].c_str()); },
                  "SO PIN verified");
}

int RunChangeSo(const Args &args) {
  return WithPins(args, "change-so", {{"old-so-pin", "current SO PIN: "}, {"new-so-pin", "new SO PIN: "}},
                  [](uint32_t id, const std::string *p) { return TK_ChangeSOPin(id, p[0].c_str(), p[1].c_str()); },
                  "SO PIN changed");
}

}  // namespace qkey
