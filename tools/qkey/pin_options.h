// qkey's PINs: each role has its options --ROLE-env NAME and --ROLE-fd N,
// else the terminal without echo, where a new PIN is asked twice; read by
// the tools' shared PIN input (tools/common/pin_input.h). Never from the
// argument list.
#ifndef QKEY_PIN_OPTIONS_H
#define QKEY_PIN_OPTIONS_H

#include <cstdint>
#include <string>

#include "command.h"
#include "pin_input.h"

namespace qkey {

struct PinRole {
  const char *role;    // "new-pin": --new-pin-env, --new-pin-fd
  bool user;           // a user PIN (2 to 16 bytes), else an SO PIN (1 to 16)
  bool fresh;          // a PIN being set: asked twice at the terminal
  const char *label;   // "new user PIN"
};

constexpr PinRole kUserPin = {"pin", true, false, "user PIN"};
constexpr PinRole kSoPin = {"so-pin", false, false, "SO PIN"};
constexpr PinRole kOldUserPin = {"old-pin", true, false, "current user PIN"};
constexpr PinRole kNewUserPin = {"new-pin", true, true, "new user PIN"};
constexpr PinRole kOldSoPin = {"old-so-pin", false, false, "current SO PIN"};
constexpr PinRole kNewSoPin = {"new-so-pin", false, true, "new SO PIN"};

// Reads the PIN of a role. A new user PIN longer than the 8 characters that
// count gets a warning. kExitOk, else kExitInput after a message.
int ReadPin(const Args &args, const PinRole &role, std::string *pin);

// For a PIN length refusal (105, 106): which of the PINs given was too long
// or too short, after the library's own words. Returns kExitFailed.
int ReportPinLength(const Args &args, int32_t resultCode, const PinRole *roles, const std::string *pins, size_t count);

// write, read and delete: --with-user-pin, --with-so-pin. A PIN source
// given without the option that asks for that PIN is a usage error:
// kExitOk, else kExitUsage after a message.
int CheckFilePinOptions(const Args &args);
// Verifies each PIN asked for. kExitOk, else the exit code after a message.
int ProveFilePins(const Args &args, uint32_t deviceId);

using tool_input::WipePin;

}  // namespace qkey

#endif
