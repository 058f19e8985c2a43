/*
 * Turns the command line into the token and FileId a command works on, and failures into messages
 * on the standard error with an exit code. A command first calls ResolveDevice, then the library,
 * and hands a failing result to Report, which adds advice chosen by the code. When no token is
 * found, both ask the virtual token whether its folder or an image is the cause. Callers test the
 * returned code as a condition, so kExitOk has to be zero.
 */
#include "command.h"

#include <cstdio>

#include "library_internals.h"
#include "help_text.h"
#include "qk_keydev.h"
#include "virtual_token.h"

namespace qkey {

namespace {

const char kUserPinRefused[] =
    "The user PIN is wrong or blocked; the library does not tell which. Each wrong try counts: after the last one "
    "the PIN is blocked, and only 'qkey reset-pin' with the SO PIN unblocks it.";
const char kSoPinRefused[] =
    "The SO PIN is wrong or blocked; the library does not tell which. Each wrong try counts: after the last one "
    "the SO PIN is blocked, and nothing in QK_KeyDev unblocks it (the token must be personalised again).";
const char kVirtualTries[] = "On the virtual token, 'vtoken tries SLOT' shows the tries left.";

// The advice for a code, or null.
const char *AdviceFor(int32_t resultCode) {
  switch (resultCode) {
    case QK_E_VERIFY_USER_PIN:
    case QK_E_CHANGE_USER_PIN: return kUserPinRefused;
    // Resetting the user PIN is authorised by the SO PIN, so its refusal gets the SO PIN's advice
    // along with the two SO PIN codes.
    case QK_E_VERIFY_SO_PIN:
    case QK_E_CHANGE_SO_PIN:
    case QK_E_REWRITE_USER_PIN: return kSoPinRefused;
    case QK_E_PIN_REQUIRED:
      return "Each qkey run is a process of its own: add --with-user-pin or --with-so-pin to verify the PIN that "
             "the file asks for in the same run.";
  }
  return nullptr;
}

bool PinRefusal(int32_t resultCode) {
  // The comparison is of addresses, not of text: it works because AdviceFor returns these very
  // arrays. QK_E_PIN_REQUIRED has advice too but gives false, as does a code without advice.
  const char *advice = AdviceFor(resultCode);
  return advice == kUserPinRefused || advice == kSoPinRefused;
}

}  // namespace

std::string Prefix(const Args &args) { return std::string("qkey ") + args.command->name; }

int Report(const Args &args, int32_t resultCode) {
  if (resultCode == QK_OK) return kExitOk;
  std::fprintf(stderr, "%s: result %d %s: %s\n", Prefix(args).c_str(), static_cast<int>(resultCode),
               qk::ResultCodeName(resultCode), qk::ResultCodeText(resultCode));
  if (const char *advice = AdviceFor(resultCode)) help_text::PrintParagraphs(stderr, advice, 2);
  if (PinRefusal(resultCode) && VirtualTokenPresent()) help_text::PrintParagraphs(stderr, kVirtualTries, 2);
  // A token looked for by its DeviceId may be the one whose image cannot
  // be read.
  if (resultCode == QK_E_NO_DEVICE) {
    const std::string folder = VirtualFolderProblem();
    if (!folder.empty()) std::fprintf(stderr, "%s: %s\n", Prefix(args).c_str(), folder.c_str());
    // A DeviceId does not tell the slot, so all four are looked at; a folder problem already
    // explains the failure and skips the loop.
    for (int slot = 0; folder.empty() && slot < 4; ++slot) {
      const std::string image = VirtualSlotProblem(slot);
      if (!image.empty())
        std::fprintf(stderr, "%s: the token image of slot %d cannot be read, and it may be that token: %s (%s)\n",
                     Prefix(args).c_str(), slot, image.c_str(), kVtokenCheckHint);
    }
  }
  return kExitFailed;
}

int ReportVirtualProblem(const Args &args, int slot) {
  const std::string folder = VirtualFolderProblem();
  if (!folder.empty()) {
    std::fprintf(stderr, "%s: %s\n", Prefix(args).c_str(), folder.c_str());
    return kExitInput;
  }
  // A negative slot stands for no particular one, so only the folder is checked.
  const std::string image = slot >= 0 ? VirtualSlotProblem(slot) : "";
  if (image.empty()) return kExitOk;
  std::fprintf(stderr, "%s: the token image of slot %d cannot be read: %s\n%s: %s\n", Prefix(args).c_str(), slot,
               image.c_str(), Prefix(args).c_str(), kVtokenCheckHint);
  return kExitInput;
}

int ResolveDevice(const Args &args, uint32_t *deviceId) {
  // The given ID is taken without asking the token; --slot is looked at only when --device is
  // absent.
  if (args.Has("device")) {
    *deviceId = args.Number("device");
    return kExitOk;
  }
  const uint32_t slot = args.Number("slot", 0);
  const int32_t rc = TK_ConnectDev(static_cast<int32_t>(slot), deviceId);
  if (rc == QK_OK) return kExitOk;
  // A known fault of the virtual token is the more exact answer and replaces the general message
  // below.
  if (int exit = ReportVirtualProblem(args, static_cast<int>(slot))) return exit;
  std::fprintf(stderr, "%s: no token answers in slot %u: result %d %s: %s\n", Prefix(args).c_str(), slot,
               static_cast<int>(rc), qk::ResultCodeName(rc), qk::ResultCodeText(rc));
  return kExitFailed;
}

std::string FileId::Text() const {
  char text[16];
  std::snprintf(text, sizeof text, hex ? "0x%04X" : "%u", value);
  return text;
}

int FileIdArgument(const Args &args, size_t index, FileId *fileId) {
  tool_cli::ParsedNumber n;
  // On a bad number *fileId stays untouched. at() throws if the argument is absent, so the command
  // table must require enough arguments for the index.
  if (!tool_cli::ParseNumber(args.positional.at(index), 0, 0xFFFF, &n))
    return tool_cli::UsageError(args, "a FileId is a number from 0 to 0xFFFF (decimal or 0x hex), not '" +
                                          args.positional[index] + "'");
  fileId->value = n.value;
  fileId->hex = n.hex;
  return kExitOk;
}

}  // namespace qkey
