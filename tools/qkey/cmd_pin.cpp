// PIN commands: pin-info, verify-pin, change-pin, reset-pin, verify-so,
// change-so. The library does not tell a wrong PIN from a blocked one, nor
// how many tries are left; the messages say so, and what unblocks a PIN.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "command.h"
#include "commands.h"
#include "help_text.h"
#include "json_output.h"
#include "pin_options.h"
#include "qk_keydev.h"
#include "virtual_token.h"

namespace qkey {

// Both values are fetched before anything is printed, so a refusal of either one goes to Report
// and leaves the standard output empty, with --json too.
int RunPinInfo(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  int32_t first = 0, second = 0;
  if (int32_t rc = TK_GetPinInfo(id, 0, &first)) return Report(args, rc);
  if (int32_t rc = TK_GetPinInfo(id, 1, &second)) return Report(args, rc);
  if (Json(args)) {
    tool_json::Print(tool_json::Object().Number("device_id", id).Number("kind_0", first).Number("kind_1", second));
    return kExitOk;
  }
  std::printf("PIN information that personalisation stored in the application information file:\n");
  std::printf("  kind 0 (data bytes 8 to 11):   %d\n", static_cast<int>(first));
  std::printf("  kind 1 (data bytes 16 to 19):  %d\n", static_cast<int>(second));
  help_text::PrintParagraphs(stdout, "The library passes both on without giving them a meaning.", 0);
  if (VirtualTokenPresent())
    help_text::PrintParagraphs(stdout,
                               "On the virtual token they are the retry limits of the user PIN and of the SO PIN; "
                               "'vtoken tries SLOT' shows the tries left.",
                               0);
  return kExitOk;
}

namespace {

// Reads the PINs of the roles, makes one call and tells the answer in words.
int WithPins(const Args &args, std::initializer_list<PinRole> roles, int32_t (*call)(uint32_t, const std::string *),
             const char *success) {
  // An empty slot is reported here before any PIN is asked for, and this early return has no PIN
  // to wipe yet.
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  const std::vector<PinRole> asked(roles);
  // The vector gets its full size at once and does not grow later, so the pointers given to
  // ReadPin and to the call stay valid.
  std::vector<std::string> pins(asked.size());
  int exit = kExitOk;
  // The first PIN that cannot be read ends the loop; its exit code then skips the call, but not
  // the wiping below.
  for (size_t i = 0; i < asked.size() && exit == kExitOk; ++i) exit = ReadPin(args, asked[i], &pins[i]);
  if (exit == kExitOk) {
    // The PINs lie in the order of the roles, so p[0] in a caller's lambda is the first role it
    // listed.
    const int32_t rc = call(id, pins.data());
    // A length error is told with the roles and the PINs at hand, which Report does not get.
    if (rc == QK_E_USER_PIN_LENGTH || rc == QK_E_SO_PIN_LENGTH)
      exit = ReportPinLength(args, rc, asked.data(), pins.data(), asked.size());
    else if (rc != QK_OK)
      exit = Report(args, rc);
    else
      std::printf("%s\n", success);
  }
  // Success, a refusal by the library and a failed read all come through here, so every PIN string
  // is wiped before the function returns.
  for (std::string &p : pins) WipePin(&p);
  return exit;
}

}  // namespace

int RunVerifyPin(const Args &args) {
  return WithPins(args, {kUserPin},
                  [](uint32_t id, const std::string *p) { return TK_VerifyUserPin(id, p[0].c_str()); },
                  "user PIN verified");
}

int RunChangePin(const Args &args) {
  return WithPins(args, {kOldUserPin, kNewUserPin},
                  [](uint32_t id, const std::string *p) { return TK_ChangeUserPin(id, p[0].c_str(), p[1].c_str()); },
                  "user PIN changed");
}

// The SO PIN takes the place of the old user PIN as p[0]. Report therefore explains
// QK_E_REWRITE_USER_PIN as a refusal of the SO PIN, not of the new user PIN.
int RunResetPin(const Args &args) {
  return WithPins(args, {kSoPin, kNewUserPin},
                  [](uint32_t id, const std::string *p) { return TK_ReWriteUserPin(id, p[0].c_str(), p[1].c_str()); },
                  "user PIN reset with the SO PIN");
}

int RunVerifySo(const Args &args) {
  return WithPins(args, {kSoPin},
                  [](uint32_t id, const std::string *p) { return TK_VerifySOPin(id, p[0].c_str()); },
                  "SO PIN verified");
}

int RunChangeSo(const Args &args) {
  return WithPins(args, {kOldSoPin, kNewSoPin},
                  [](uint32_t id, const std::string *p) { return TK_ChangeSOPin(id, p[0].c_str(), p[1].c_str()); },
                  "SO PIN changed");
}

}  // namespace qkey
