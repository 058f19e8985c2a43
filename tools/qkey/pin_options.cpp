/*
 * Turns a PinRole into a PIN that is read, verified and, when the library refuses its length,
 * explained. CheckFilePinOptions looks at the options alone, so it can run before a PIN is asked
 * for or the token is touched. ProveFilePins then sends each requested PIN through ProveOne, which
 * reads, verifies, reports and wipes it. Results are exit codes, and the `if (int exit = ...)`
 * tests rely on kExitOk being 0.
 */
#include "pin_options.h"

#include <cstdio>

#include "qk_keydev.h"

namespace qkey {

namespace {

// One byte is enough for an SO PIN but not for a user PIN; 16 passes for both and 17 for neither.
bool LengthAllowed(const PinRole &role, size_t length) {
  return role.user ? length >= 2 && length <= 16 : length >= 1 && length <= 16;
}

// One PIN verified for a file command; kExitOk, or the exit code.
int ProveOne(const Args &args, uint32_t deviceId, const PinRole &role,
             int32_t(QK_API *verify)(uint32_t, const char *)) {
  std::string pin;
  if (int exit = ReadPin(args, role, &pin)) return exit;
  const int32_t rc = verify(deviceId, pin.c_str());
  int exit = kExitOk;
  if (rc == QK_E_USER_PIN_LENGTH || rc == QK_E_SO_PIN_LENGTH)
    exit = ReportPinLength(args, rc, &role, &pin, 1);
  else if (rc != QK_OK)
    exit = Report(args, rc);
  // Wiped only here, because ReportPinLength still needs the PIN's size.
  WipePin(&pin);
  return exit;
}

}  // namespace

int ReadPin(const Args &args, const PinRole &role, std::string *pin) {
  const std::string prefix = Prefix(args);
  const std::string prompt = std::string(role.label) + ": ";
  tool_input::PinRequest request = tool_input::RequestFor(args, prefix.c_str(), role.role, role.label, prompt.c_str());
  // Only a PIN being set is confirmed: a typing error in an existing one is caught by its
  // verification.
  request.confirm = role.fresh;
  if (request.fromFd) request.fd = static_cast<int>(args.Number(std::string(role.role) + "-fd"));
  if (!tool_input::ReadPin(request, pin)) return kExitInput;
  // One too long for the library is refused, and told so, instead.
  if (role.user && role.fresh && LengthAllowed(role, pin->size()))
    tool_input::WarnIfLongUserPin(prefix.c_str(), role.label, *pin);
  return kExitOk;
}

// roles and pins run in parallel: pins[i] was given for roles[i], and both hold count items.
int ReportPinLength(const Args &args, int32_t resultCode, const PinRole *roles, const std::string *pins, size_t count) {
  Report(args, resultCode);
  const bool user = resultCode == QK_E_USER_PIN_LENGTH;
  for (size_t i = 0; i < count; ++i) {
    // Skips PINs of the other kind and those of a good length. With a current user PIN of 4
    // characters and a new one of 17, the first is passed over and the second is named.
    if (roles[i].user != user || LengthAllowed(roles[i], pins[i].size())) continue;
    std::fprintf(stderr, "%s: the %s has %u character%s; %s has %s\n", Prefix(args).c_str(), roles[i].label,
                 static_cast<unsigned>(pins[i].size()), pins[i].size() == 1 ? "" : "s",
                 user ? "a user PIN" : "an SO PIN", user ? "2 to 16" : "1 to 16");
    break;  // the library tests them in this order and stops at the first
  }
  return kExitFailed;
}

int CheckFilePinOptions(const Args &args) {
  if (!args.Has("with-user-pin") && (args.Has("pin-env") || args.Has("pin-fd")))
    return tool_cli::UsageError(args,
                                "--pin-env and --pin-fd give the user PIN, which only --with-user-pin asks for (the SO "
                                "PIN comes from --so-pin-env or --so-pin-fd)");
  if (!args.Has("with-so-pin") && (args.Has("so-pin-env") || args.Has("so-pin-fd")))
    return tool_cli::UsageError(args,
                                "--so-pin-env and --so-pin-fd give the SO PIN, which only --with-so-pin asks for");
  return kExitOk;
}

int ProveFilePins(const Args &args, uint32_t deviceId) {
  // The user PIN goes first, and its failure returns before the SO PIN is read.
  if (args.Has("with-user-pin"))
    if (int exit = ProveOne(args, deviceId, kUserPin, TK_VerifyUserPin)) return exit;
  if (args.Has("with-so-pin"))
    if (int exit = ProveOne(args, deviceId, kSoPin, TK_VerifySOPin)) return exit;
  return kExitOk;
}

}  // namespace qkey
