// vtoken: the virtual token's image folder from the command line. Plugs and
// pulls tokens and readers, personalises a token, shows its files, the file
// store's directory, the tries counters and the key containers, and puts
// certificates into containers; for a person at a terminal or a script.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binary_io.h"
#include "certificate_file.h"
#include "confirmation.h"
#include "directory_view.h"
#include "library_check.h"
#include "pin_input.h"
#include "tool_args.h"
#include "tool_version.h"
#include "vtoken_control.h"
#include "vtoken_layout.h"

using namespace vtool;
using vt::layout::FidText;

namespace {

constexpr size_t kCertMax = 60000;                  // what fits a container DF with room to spare
constexpr size_t kDeviceNameMax = 255;               // the device name: printable ASCII
constexpr size_t kPathDepthMax = 8;                  // files nest no deeper

// What the virtual token found wrong, when a result has more to tell:
// which file, which line, the system's reason.
void PrintProblem(int r) {
  if (r != VT_ERR_IO && r != VT_ERR_IMAGE && r != VT_ERR_BUSY && r != VT_ERR_DUPLICATE_ID) return;
  char problem[1024];
  if (VtLastProblem(problem, sizeof problem) == VT_OK && problem[0] != '\0') std::fprintf(stderr, "vtoken: %s\n", problem);
}

// Meant for failures only: VT_OK would come out as kExitFailed. Trouble with the folder or an
// image counts as the environment's, the rest as a refusal by the token.
int ExitFor(int r) { return r == VT_ERR_IO || r == VT_ERR_IMAGE ? kExitFolder : kExitFailed; }

// Turns a result into the exit code and, on failure, the message. Zero and positive results both
// count as success, which CmdPlug relies on for its result 1. The optional text in front says
// which file or step failed.
int Report(int r, const char *what = nullptr) {
  if (r >= 0) return kExitOk;
  if (what != nullptr)
    std::fprintf(stderr, "vtoken: %s: %s\n", what, VtResultText(r));
  else
    std::fprintf(stderr, "vtoken: %s\n", VtResultText(r));
  PrintProblem(r);
  return ExitFor(r);
}

// PINs from --ROLE-env, --ROLE-fd or the terminal, which asks twice: a PIN
// set here must be the one meant.
bool ReadPin(const Args &args, const std::string &role, const char *label, const char *prompt, std::string &pin) {
  // The descriptor number arrives as text and is parsed here; when it does not parse within 0 to
  // 1023, request.fd keeps what RequestFor put there. A false return means no PIN was obtained,
  // and the caller still has to wipe the string.
  tool_input::PinRequest request = tool_input::RequestFor(args, "vtoken", role, label, prompt);
  request.confirm = true;
  uint32_t fd = 0;
  if (request.fromFd && ParseNumber(request.fdText, 0, 1023, fd)) request.fd = static_cast<int>(fd);
  return tool_input::ReadPin(request, &pin);
}

// The command line being run, for the usage line of a usage error.
const Args *g_line = nullptr;

// Dereferences g_line, so it may be called only once main has set it, which happens just before
// the command runs.
int Usage(const char *why) { return tool_cli::UsageError(*g_line, why); }

const char kSlotWanted[] = "SLOT is a number from 0 to 3";
// Serves twice: as the usage error for a bad path and as the help note of the commands that take
// one.
const char kPathForm[] =
    "PATH names a file from the master file down: FIDs of 4 hexadecimal digits separated by '/', at most 8, "
    "such as AD01/EF01 ('' is the master file itself)";

// A path as the control interface takes it: "" or FIDs of 4 hex digits
// joined by '/'.
bool ValidPath(const std::string &path) {
  if (path.empty()) return true;
  size_t depth = 0;
  // Each round takes one FID and its separator, five characters. For AD01/EF01 the first round
  // checks indices 0 to 3 and the slash at 4; the second starts at 5 and ends exactly at the
  // length, 9. A trailing slash fails, because another round then finds no four digits left, and
  // so does a ninth FID.
  for (size_t start = 0;; start += 5) {
    if (++depth > kPathDepthMax || path.size() < start + 4) return false;
    for (size_t i = start; i < start + 4; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(path[i]))) return false;
    if (path.size() == start + 4) return true;
    if (path[start + 4] != '/') return false;
  }
}

// A device name as a token keeps it: printable ASCII, at most 255.
bool ValidDeviceName(const std::string &name) {
  if (name.size() > kDeviceNameMax) return false;
  // The test holds whether char is signed or not: a byte from 0x80 up is either negative, and so
  // below 0x20, or above 0x7E.
  for (char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Asks at the terminal before something is destroyed, unless --yes. kExitOk
// to go on; else the exit code after a message: 2 without a terminal (and
// without --yes), 3 when the person declined.
int Confirm(const Args &args, const std::string &question) {
  // Looked at before the terminal, so a script with --yes is never asked. Callers stop on a
  // nonzero return, which works because kExitOk is zero.
  if (args.Has("yes")) return kExitOk;
  switch (tool_input::AskAtTerminal(question + "Type 'yes' to " + args.command->name + " it: ")) {
    case tool_input::Answer::kYes: return kExitOk;
    case tool_input::Answer::kNoTerminal:
      return tool_cli::UsageError(args, std::string(args.command->name) +
                                            " asks at the terminal, and there is none: give --yes to go on without "
                                            "asking");
    case tool_input::Answer::kNo: break;
  }
  std::fprintf(stderr, "vtoken: nothing changed\n");
  return kExitInput;
}

// The DeviceId of the token in a slot, for what a person reads.
bool SlotDeviceId(int slot, uint32_t *id) {
  uint8_t info[vt::layout::kDeviceInfoSize];
  if (VtGetDeviceInfo(slot, info) != VT_OK) return false;
  // The id is stored low byte first. The top byte is widened to unsigned before the shift, since
  // 0x80 or more shifted by 24 would not fit an int. The output is written only on success.
  const uint8_t *b = info + vt::layout::kDeviceIdOffset;
  *id = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// What a command works on. The parsed line is held by reference and must outlive the command; main
// keeps it until the program ends. The positional arguments are a copy, and slot stays 0 until
// PositionalSlot has accepted one.
struct Ctx {
  const Args &args;
  std::vector<std::string> pos;  // after the command
  int slot = 0;
};

// Reads a slot number from the positional arguments into c.slot, which keeps its old value on
// failure. The index is checked before the access, so a missing argument is an ordinary false. Hex
// is accepted too: 0x2 means slot 2.
bool PositionalSlot(Ctx &c, size_t index = 0) {
  uint32_t v = 0;
  if (index >= c.pos.size() || !ParseNumber(c.pos[index], 0, 3, v)) return false;
  c.slot = static_cast<int>(v);
  return true;
}

// False both when the option is missing and when its number is out of range. A caller for whom the
// option is optional therefore tests Has first, as CmdPersonalise does; ContainerOptions uses the
// same false to make its options mandatory.
bool OptionNumber(const Args &args, const char *name, uint32_t min, uint32_t max, uint32_t &value) {
  return args.Has(name) && ParseNumber(args.Get(name), min, max, value);
}

// --app A (default 0), as its DF path.
bool AppOption(const Args &args, int &app, std::string &path) {
  // A missing --app is not an error and leaves 0; only a value other than 0 or 1 makes this return
  // false. Both outputs are written together, so the path matches the number.
  uint32_t a = 0;
  if (args.Has("app") && !ParseNumber(args.Get("app"), 0, 1, a)) return false;
  app = static_cast<int>(a);
  path = vt::layout::ApplicationPath(app);
  return true;
}

// Reads a file for CmdAddCert, but no further than needed to tell that it is too large. The loop
// stops once out has passed kCertMax: with blocks of 4096 bytes a big file ends at 61440 bytes,
// which the caller then refuses by size. True therefore does not mean that the whole content is in
// out.
bool ReadWholeFile(const std::string &name, std::vector<uint8_t> &out) {
  // Cleared so that the caller can tell an empty file, which leaves errno at 0, from one that
  // could not be read.
  errno = 0;
  FILE *f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  uint8_t buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() <= kCertMax) out.insert(out.end(), buf, buf + n);
  // The error flag has to be read before fclose, after which the stream may no longer be used.
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// ---- Tokens and readers ------------------------------------------------------

int CmdList(Ctx &) {
  int mask = VtSlotMask();
  if (mask < 0) return Report(mask);
  int broken = VT_OK;  // a token that cannot be shown makes the exit code tell
  for (int s = 0; s < 4; ++s) {
    // Bit s of the mask stands for slot s: a mask of 5 means tokens in slots 0 and 2.
    if (!(mask & (1 << s))) {
      std::printf("slot %d: empty\n", s);
      continue;
    }
    uint8_t info[vt::layout::kDeviceInfoSize];
    int r = VtGetDeviceInfo(s, info);
    // One unreadable token does not end the list: its line shows the reason, the other slots still
    // follow, and the result is kept for the exit code. With several such tokens the last one
    // decides it.
    if (r != VT_OK) {
      std::printf("slot %d: %s\n", s, VtResultText(r));
      PrintProblem(r);
      broken = r;
      continue;
    }
    const uint8_t *idBytes = info + vt::layout::kDeviceIdOffset;
    unsigned id = idBytes[0] | (idBytes[1] << 8) | (idBytes[2] << 16) | (static_cast<unsigned>(idBytes[3]) << 24);
    // Serial and name start out as zeros and an empty text because the results of the two calls
    // that fill them are not looked at. The name buffer has room for 255 characters and the
    // terminator.
    uint8_t serial[4] = {};
    char name[256] = "";
    VtGetSerial(s, serial);
    VtGetDeviceName(s, name, sizeof name);
    std::printf("slot %d: DeviceId 0x%08X, serial %02X%02X%02X%02X, name %s\n", s, id, serial[0], serial[1],
                serial[2], serial[3], name);
  }
  int readers = VtReaderCount();
  if (readers < 0) return Report(readers);
  std::printf("readers: %d (%d without a token)\n", readers, VtExtraReaders());
  return broken == VT_OK ? kExitOk : ExitFor(broken);
}

// Every image of the folder read and judged, one line each.
int CmdCheck(Ctx &) {
  // The buffer is filled with zeros and printed as a C string, so the unused rest does not appear.
  // On failure the report goes to stderr, ahead of the message that Report adds.
  std::string report(65536, '\0');
  const int r = VtCheckFolder(&report[0], static_cast<uint32_t>(report.size()));
  std::fputs(report.c_str(), r == VT_OK ? stdout : stderr);
  return Report(r);
}

// init [DIR] [--unique-identities]: makes the folder (the one in use
// without DIR) and prepares it; with the option its tokens, and every token
// it makes later, get identities of their own.
int CmdInit(Ctx &c) {
  // A DIR argument wins over --dir. The option is read here because main does not apply it for
  // init: there the folder has to exist already, while this command makes it. When both are empty,
  // a null pointer is passed.
  const std::string dir = !c.pos.empty() ? c.pos[0] : c.args.Get("dir");
  int r = VtInitFolder(dir.empty() ? nullptr : dir.c_str());
  // Identities are set only once the folder has been prepared without an error, and a failure of
  // either step ends in the same report.
  if (r == VT_OK && c.args.Has("unique-identities")) r = VtSetUniqueIdentities(1);
  if (r != VT_OK) return Report(r);
  std::printf("image folder %s ready%s\n", VtImageDir(),
              c.args.Has("unique-identities") ? ", its tokens with identities of their own" : "");
  return kExitOk;
}

// Plugs a new token from positional arguments or options. For DeviceId, serial and name alike, a
// positional argument wins over the option, so plug 1 0x20 --device-id 0x30 uses 0x20.
int CmdPlug(Ctx &c) {
  // The older form, plug SLOT DEVICEID [SERIAL8HEX] [NAME], still works.
  if (!PositionalSlot(c) || c.pos.size() > 4) return Usage(kSlotWanted);
  // Goes in as the wanted DeviceId and comes back as the one the token got, which is what the
  // message prints. Zero lies outside the accepted range, so it is free to mean that none was
  // asked for.
  uint32_t id = 0;
  std::string idText = c.pos.size() >= 2 ? c.pos[1] : c.args.Get("device-id");
  if (!idText.empty() && !ParseNumber(idText, 1, 0xFFFFFFFFu, id)) return Usage("the DeviceId is a number from 1 to 0xFFFFFFFF");
  std::string serialText = c.pos.size() >= 3 ? c.pos[2] : c.args.Get("serial");
  uint8_t serial[4];
  const uint8_t *serialArg = nullptr;
  if (!serialText.empty()) {
    uint32_t s = 0;
    // The length is checked first because a number alone would also accept fewer digits. The
    // prefix makes the parser read the text as hex even without a letter in it, so 12345678 is not
    // taken as decimal.
    if (serialText.size() != 8 || !ParseNumber("0x" + serialText, 0, 0xFFFFFFFFu, s))
      return Usage("the serial number is 8 hexadecimal digits");
    // The first two digits become the first byte: 12AB34CD gives 12, AB, 34, CD.
    for (int i = 0; i < 4; ++i) serial[i] = static_cast<uint8_t>(s >> (24 - 8 * i));
    serialArg = serial;
  }
  std::string name = c.pos.size() >= 4 ? c.pos[3] : c.args.Get("name");
  // Kept apart from the text because an empty name is a valid request: --name '' passes an empty
  // string, while no name at all passes a null pointer.
  bool hasName = c.pos.size() >= 4 || c.args.Has("name");
  if (hasName && !ValidDeviceName(name))
    return Usage("a device name has at most 255 characters, each printable ASCII (a space to '~')");
  // Without a DeviceId the token gets one no other token of the folder has.
  const uint32_t flags = c.args.Has("allow-duplicate-id") ? VT_PLUG_ALLOW_DUPLICATE_ID : 0;
  int r = VtPlugNewToken(c.slot, idText.empty() ? 0 : id, serialArg, hasName ? name.c_str() : nullptr, flags, &id);
  if (r >= 0) std::printf("slot %d: plugged, DeviceId 0x%08X\n", c.slot, id);
  // Result 1 means that the token was plugged but there is something to warn about. PrintProblem
  // does not cover this result, so the text is fetched here; the exit code stays kExitOk.
  if (r == 1) {
    char warning[512];
    VtLastProblem(warning, sizeof warning);
    std::fprintf(stderr, "vtoken: %s\n", warning);
  }
  return Report(r);
}

int CmdPull(Ctx &c) {
  if (!PositionalSlot(c) || c.pos.size() != 1) return Usage(kSlotWanted);
  return Report(VtPullToken(c.slot));
}

// Makes a new insertion in two steps: a token still in the slot is pulled first, then the one kept
// aside from that slot is plugged back. With an empty slot only the second step runs.
int CmdReplug(Ctx &c) {
  if (!PositionalSlot(c) || c.pos.size() != 1) return Usage(kSlotWanted);
  // Without --to the token returns to the slot it came from.
  uint32_t to = static_cast<uint32_t>(c.slot);
  if (c.args.Has("to") && !ParseNumber(c.args.Get("to"), 0, 3, to)) return Usage("--to takes a slot 0 to 3");
  int present = VtTokenPresent(c.slot);
  if (present < 0) return Report(present);
  if (present == 1) {
    int r = VtPullToken(c.slot);
    if (r != VT_OK) return Report(r);
  }
  int r = VtPlugBackToken(c.slot, static_cast<int>(to));
  // Worded here because two things are missing at once, a token in the slot and one kept aside,
  // which the general result text could not say for this slot.
  if (r == VT_ERR_NO_TOKEN) {
    std::fprintf(stderr, "vtoken: no token in slot %d, and none kept aside from it\n", c.slot);
    return kExitFailed;
  }
  return Report(r);
}

// Removes a token after a confirmation. The slot is checked before the question, so nobody is
// asked about an empty one.
int CmdRemove(Ctx &c) {
  if (!PositionalSlot(c) || c.pos.size() != 1) return Usage(kSlotWanted);
  const int present = VtTokenPresent(c.slot);
  if (present != 1) return Report(present < 0 ? present : VT_ERR_NO_TOKEN);
  uint32_t id = 0;
  char token[64];
  // The DeviceId is read before the removal, since both the question and the final message name
  // the token. If it cannot be read, the wording falls back to plain token and the command goes
  // on.
  if (SlotDeviceId(c.slot, &id))
    std::snprintf(token, sizeof token, "token 0x%08X", id);
  else
    std::snprintf(token, sizeof token, "token");
  char question[256];
  std::snprintf(question, sizeof question,
                "This removes the %s in slot %d for good, with its files, PINs and keys.\n", token, c.slot);
  if (int exit = Confirm(c.args, question)) return exit;
  const int r = VtRemoveToken(c.slot);
  if (r == VT_OK) std::printf("slot %d: %s removed\n", c.slot, token);
  return Report(r);
}

int CmdReaders(Ctx &c) {
  uint32_t n = 0;
  if (c.pos.size() != 1 || !ParseNumber(c.pos[0], 0, 64, n)) return Usage("N is a number from 0 to 64");
  return Report(VtSetExtraReaders(static_cast<int>(n)));
}

// What an image file of the folder holds, for a person: "slot 0", "kept
// aside from slot 2".
std::vector<std::string> TokensInFolder() {
  // Looks for image files by opening them instead of asking for the tokens present, so tokens kept
  // aside are found as well, and so are images whose content is damaged. The outer loop puts the
  // plugged tokens first, then those kept aside.
  std::vector<std::string> tokens;
  for (int aside = 0; aside < 2; ++aside) {
    for (int slot = 0; slot < 4; ++slot) {
      char path[1024];
      if (VtImagePath(slot, aside, path, sizeof path) != VT_OK) continue;
      FILE *f = std::fopen(path, "rb");
      if (f == nullptr) continue;
      std::fclose(f);
      tokens.push_back((aside ? "the token kept aside from slot " : "the token in slot ") + std::to_string(slot));
    }
  }
  return tokens;
}

// Joins words as in a sentence: one stays alone, two give "a and b", three give "a, b and c". An
// empty list gives an empty text.
std::string Joined(const std::vector<std::string> &words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
  return text;
}

int CmdReset(Ctx &c) {
  if (!c.pos.empty()) return Usage("reset takes no argument");
  const bool withDefault = !c.args.Has("empty");
  // Collected before the reset, while the files still exist; the same list serves the question and
  // the message afterwards.
  const std::vector<std::string> tokens = TokensInFolder();
  const std::string what = tokens.empty() ? "no token" : Joined(tokens);
  const std::string question = std::string("This empties the image folder ") + VtImageDir() + ": " + what +
                               (tokens.empty() ? "" : ", with its files, PINs and keys,") +
                               " and the readers without a token." +
                               (withDefault ? " Then the default token goes into slot 0." : "") + "\n";
  if (int exit = Confirm(c.args, question)) return exit;
  // Reached only after a yes or --yes. Without --empty the argument is 1, which asks for the
  // default token in slot 0.
  const int r = VtResetFolder(withDefault ? 1 : 0);
  if (r == VT_OK)
    std::printf("image folder %s emptied: %s removed%s\n", VtImageDir(), tokens.empty() ? "no token" : what.c_str(),
                withDefault ? "; the default token is in slot 0" : "");
  return Report(r);
}

int CmdFolder(Ctx &c) {
  if (!c.pos.empty()) return Usage("folder takes no argument");
  std::printf("%s\n", VtImageDir());
  return kExitOk;
}

// ---- PINs ------------------------------------------------------------------

int CmdPersonalise(Ctx &c) {
  // Sets both PINs of one application. Arguments and the token's presence are checked before a PIN
  // is read, so nobody types one for an empty slot or a mistyped option.
  int app = 0;
  std::string df;
  if (!PositionalSlot(c) || c.pos.size() != 1 || !AppOption(c.args, app, df)) return Usage(kSlotWanted);
  // Zero stands for no --max-tries, because the option itself starts at 1; the max is then not
  // set.
  uint32_t maxTries = 0;
  if (c.args.Has("max-tries") && !OptionNumber(c.args, "max-tries", 1, 15, maxTries))
    return Usage("--max-tries takes 1 to 15");
  int present = VtTokenPresent(c.slot);
  if (present != 1) return Report(present < 0 ? present : VT_ERR_NO_TOKEN);
  // From here on the function has a single way out, through exit, so that both PINs are wiped on
  // success and on failure. An early return added below would leave them in memory.
  std::string user, so;
  int exit = kExitOk;
  // The SO PIN is asked for only when the user PIN has been obtained.
  if (!ReadPin(c.args, "user-pin", "user PIN", "user PIN: ", user) ||
      !ReadPin(c.args, "so-pin", "SO PIN", "SO PIN: ", so)) {
    exit = kExitInput;
  } else if (user.size() < 2 || user.size() > 16 || so.empty() || so.size() > 16) {
    std::fprintf(stderr, "vtoken: the user PIN has 2 to 16 bytes, the SO PIN 1 to 16\n");
    exit = kExitUsage;
  } else {
    tool_input::WarnIfLongUserPin("vtoken", "user PIN", user);
    int r = VT_OK;
    // Max tries first: setting it refills the tries, setting a PIN keeps it.
    for (int which : {VT_PIN_USER, VT_PIN_SO}) {
      // For each PIN the text is set first and its max tries after it, the user PIN before the SO
      // PIN. Every step needs r to be VT_OK still, so the first failure skips the rest, and steps
      // already done are not taken back.
      if (r == VT_OK) r = VtSetPinText(c.slot, df.c_str(), which, which == VT_PIN_USER ? user.c_str() : so.c_str());
      if (r == VT_OK && maxTries != 0) r = VtSetPinMaxTries(c.slot, df.c_str(), which, static_cast<int>(maxTries));
    }
    exit = Report(r, df.c_str());
    if (r == VT_OK) std::printf("slot %d: %s personalised\n", c.slot, df.c_str());
  }
  tool_input::WipePin(&user);
  tool_input::WipePin(&so);
  return exit;
}

int CmdTries(Ctx &c) {
  int app = 0;
  std::string df;
  if (!PositionalSlot(c) || c.pos.size() != 1 || !AppOption(c.args, app, df)) return Usage(kSlotWanted);
  for (int which : {VT_PIN_USER, VT_PIN_SO}) {
    int left = 0, max = 0;
    int r = VtGetPinTries(c.slot, df.c_str(), which, &left, &max);
    // Both labels have eight characters, which keeps the numbers of the two lines in one column.
    const char *what = which == VT_PIN_USER ? "user PIN" : "SO key  ";
    // A missing record is a normal answer, shown as none, and the other PIN is still looked up.
    // Other failures end the command.
    if (r == VT_ERR_NO_RECORD) {
      std::printf("%s %s: none\n", df.c_str(), what);
      continue;
    }
    if (r != VT_OK) return Report(r, df.c_str());
    std::printf("%s %s: %d of %d tries left%s\n", df.c_str(), what, left, max, left == 0 ? " (blocked)" : "");
  }
  return kExitOk;
}

// Shared body of block and unblock, which differ only in the call at the end. The two wrappers
// below exist because RunWith takes a function whose sole parameter is a Ctx.
int CmdBlock(Ctx &c, bool block) {
  int app = 0;
  std::string df;
  if (!PositionalSlot(c) || c.pos.size() != 2 || !AppOption(c.args, app, df) ||
      (c.pos[1] != "user" && c.pos[1] != "so"))
    return Usage("SLOT is a number from 0 to 3, then user or so");
  // The word has already been checked to be user or so, so anything but user means the SO PIN
  // here.
  int which = c.pos[1] == "user" ? VT_PIN_USER : VT_PIN_SO;
  return Report(block ? VtBlockPin(c.slot, df.c_str(), which) : VtUnblockPin(c.slot, df.c_str(), which), df.c_str());
}
int CmdBlockPin(Ctx &c) { return CmdBlock(c, true); }
int CmdUnblockPin(Ctx &c) { return CmdBlock(c, false); }

// ---- Files ------------------------------------------------------------------

int ReadEf(int slot, const std::string &path, std::vector<uint8_t> &data) {
  // Reads in two calls: the first has no buffer and only learns the size, the second fetches the
  // content. VT_ERR_CAPACITY from the first is therefore expected and not a failure; other errors
  // are returned before anything is allocated.
  uint32_t size = 0;
  int r = VtReadFile(slot, path.c_str(), nullptr, 0, &size);
  if (r != VT_OK && r != VT_ERR_CAPACITY) return r;
  data.assign(size, 0);
  return VtReadFile(slot, path.c_str(), data.data(), size, &size);
}

// Prints a file and, for a DF, everything below it, each level indented by two more spaces. The
// first error ends the whole walk and is handed up through all levels to CmdTree, leaving the
// lines already printed.
int PrintTree(int slot, const std::string &path, uint16_t fid, int depth) {
  std::string indent(static_cast<size_t>(2 * depth), ' ');
  int kind = VtFileExists(slot, path.c_str());
  if (kind < 0) return kind;
  // Kind 1 is an EF, which has no children. It is read whole just to learn its size, and the
  // recursion ends here.
  if (kind == 1) {
    std::vector<uint8_t> data;
    int r = ReadEf(slot, path, data);
    if (r != VT_OK) return r;
    std::printf("%s%s  EF  size %u\n", indent.c_str(), FidText(fid).c_str(), static_cast<unsigned>(data.size()));
    return VT_OK;
  }
  uint32_t total = 0, free = 0;
  int r = VtDfSpace(slot, path.c_str(), &total, &free);
  if (r != VT_OK) return r;
  std::string records;
  for (int which : {VT_PIN_USER, VT_PIN_SO}) {
    int left = 0, max = 0;
    // A PIN whose tries cannot be read is left out of the line and does not stop the walk, so a DF
    // without PINs simply shows none.
    if (VtGetPinTries(slot, path.c_str(), which, &left, &max) != VT_OK) continue;
    char t[48];
    std::snprintf(t, sizeof t, "  %s %d/%d", which == VT_PIN_USER ? "user PIN" : "SO key", left, max);
    records += t;
  }
  std::printf("%s%s  DF  total %u  free %u%s\n", indent.c_str(), path.empty() ? "3F00 (MF)" : FidText(fid).c_str(), total,
              free, records.c_str());
  // At most 256 children are asked for in one DF, the capacity passed to VtListDf. The array sits
  // in each recursion's own frame, so a deeper level does not overwrite the list its parent is
  // still going through.
  uint16_t fids[256];
  uint32_t count = 0;
  r = VtListDf(slot, path.c_str(), fids, 256, &count);
  if (r != VT_OK) return r;
  for (uint32_t i = 0; i < count; ++i) {
    // Children of the master file get no leading slash: AD01 at the first level, AD01/EF01 below
    // it. This is the form that ValidPath accepts, so a path put together from the tree works with
    // cat.
    std::string child = path.empty() ? FidText(fids[i]) : path + "/" + FidText(fids[i]);
    r = PrintTree(slot, child, fids[i], depth + 1);
    if (r != VT_OK) return r;
  }
  return VT_OK;
}

int CmdTree(Ctx &c) {
  if (!PositionalSlot(c) || c.pos.size() != 1) return Usage(kSlotWanted);
  return Report(PrintTree(c.slot, "", vt::layout::kMasterFileFid, 0));
}

// Backs both cat and read. The path is checked before the token is asked, so a malformed one is a
// usage error and not a missing file.
int CmdCat(Ctx &c) {
  if (!PositionalSlot(c) || c.pos.size() != 2) return Usage(kSlotWanted);
  if (!ValidPath(c.pos[1])) return Usage(kPathForm);
  std::vector<uint8_t> data;
  int r = ReadEf(c.slot, c.pos[1], data);
  if (r != VT_OK) return Report(r, c.pos[1].c_str());
  for (size_t i = 0; i < data.size(); i += 16) {
    std::printf("%04X ", static_cast<unsigned>(i));
    std::string text;
    // Always runs over 16 columns, so that the text on the right stays aligned. A file of 20 bytes
    // gives the rows 0000 and 0010, the second with 4 values and 12 blank columns. Bytes outside
    // 0x20 to 0x7E show as a dot.
    for (size_t j = i; j < i + 16; ++j) {
      if (j < data.size()) {
        std::printf(" %02X", data[j]);
        text += data[j] >= 0x20 && data[j] < 0x7F ? static_cast<char>(data[j]) : '.';
      } else {
        std::printf("   ");
      }
    }
    std::printf("  %s\n", text.c_str());
  }
  return kExitOk;
}

int CmdDir(Ctx &c) {
  if (!PositionalSlot(c) || c.pos.size() != 1) return Usage(kSlotWanted);
  const std::string path = vt::layout::DirectoryFilePath();
  std::vector<uint8_t> data;
  int r = ReadEf(c.slot, path, data);
  // A token without this file is not damaged, it has just not been given a file store, so it gets
  // a message of its own.
  if (r == VT_ERR_NOT_FOUND) {
    std::fprintf(stderr, "vtoken: slot %d has no file store yet (%s)\n", c.slot, path.c_str());
    return kExitFailed;
  }
  if (r != VT_OK) return Report(r, path.c_str());
  std::string text;
  bool ok = DescribeDirectory(data.data(), data.size(), text, c.args.Has("all"));
  // The text is filled in either way: with the table on success, else with the reason, which then
  // goes to stderr and keeps stdout empty for a script.
  std::fputs(text.c_str(), ok ? stdout : stderr);
  return ok ? kExitOk : kExitFailed;
}

int CmdSpace(Ctx &c) {
  if (!PositionalSlot(c) || c.pos.size() > 2) return Usage(kSlotWanted);
  if (c.pos.size() == 2 && !ValidPath(c.pos[1])) return Usage(kPathForm);
  uint32_t total = 0, free = 0;
  // Without a PATH the empty path is used, which is the master file.
  int r = VtDfSpace(c.slot, c.pos.size() == 2 ? c.pos[1].c_str() : "", &total, &free);
  if (r != VT_OK) return Report(r);
  std::printf("total %u, free %u\n", total, free);
  return kExitOk;
}

// ---- Applications and certificates ---------------------------------------------

int CmdCerts(Ctx &c) {
  if (!PositionalSlot(c) || c.pos.size() != 1) return Usage(kSlotWanted);
  for (int app = 0; app < vt::layout::kApplicationCount; ++app) {
    const std::string df = vt::layout::ApplicationPath(app);
    // The mark of an application and its DF are two separate facts and are looked up separately,
    // since one can exist without the other. Containers are listed only when the DF is there,
    // marked or not.
    int present = VtApplicationPresent(c.slot, app);
    if (present < 0) return Report(present);
    int kind = VtFileExists(c.slot, df.c_str());
    std::printf("application %d (%s): %s%s\n", app, df.c_str(), present ? "present" : "not marked present",
                kind == 2 ? "" : ", no DF");
    if (kind != 2) continue;
    for (int k = 0; k < vt::layout::kContainersPerApplication; ++k) {
      VtContainerInfo info;
      int r = VtGetContainer(c.slot, app, k, &info);
      if (r != VT_OK) return Report(r);
      std::string fid = FidText(vt::layout::ContainerFid(app, k));
      // Free needs both an empty name and no DF. If only one of them holds, the container is
      // listed, with the empty name or the missing DF visible.
      if (info.name[0] == '\0' && !info.hasDf) {
        std::printf("  container %d (%s): free\n", k, fid.c_str());
        continue;
      }
      std::printf("  container %d (%s): \"%s\"%s\n", k, fid.c_str(), info.name, info.hasDf ? "" : ", no DF");
      for (int which = 0; which < 2; ++which) {
        uint32_t flag = which == 0 ? info.exchangeFlag : info.signatureFlag;
        // A negative length means that there is no certificate file; zero is a file that exists
        // and is empty. The flag is printed beside it unchanged, so a flag that does not match the
        // file can be seen.
        int32_t length = which == 0 ? info.exchangeLength : info.signatureLength;
        const uint16_t certFid = which == 0 ? vt::layout::kExchangeCertFile : vt::layout::kSignatureCertFile;
        std::printf("    %s certificate (%s): flag %u, ", which == 0 ? "exchange " : "signature", FidText(certFid).c_str(),
                    flag);
        if (length < 0)
          std::printf("no file\n");
        else
          std::printf("%d bytes\n", length);
      }
    }
  }
  return kExitOk;
}

// Both options are needed here; unlike AppOption, a missing --app does not mean 0. The outputs are
// written only when both numbers are good.
bool ContainerOptions(const Args &args, int &app, int &container) {
  uint32_t a = 0, k = 0;
  if (!OptionNumber(args, "app", 0, 1, a) || !OptionNumber(args, "container", 0, 1, k)) return false;
  app = static_cast<int>(a);
  container = static_cast<int>(k);
  return true;
}

// Puts a container with up to two certificates. All input is checked and both certificates are
// converted before the first call that changes the token, so a bad second file leaves the token as
// it was.
int CmdAddCert(Ctx &c) {
  int app = 0, k = 0;
  if (!PositionalSlot(c) || c.pos.size() != 1 || !ContainerOptions(c.args, app, k) || !c.args.Has("name"))
    return Usage("add-cert needs SLOT (0 to 3), --app A, --container K and --name NAME");
  const std::string name = c.args.Get("name");
  if (name.empty() || name.size() > VT_CONTAINER_NAME_MAX) return Usage("the container name has 1 to 127 characters");
  // Index 0 is the exchange certificate and 1 the signature certificate, in step with the options
  // and with the order of VtPutContainer's arguments. An option not given leaves its vector empty,
  // which is passed on as a null pointer and size 0.
  std::vector<uint8_t> certs[2];
  const char *options[2] = {"exchange", "signature"};
  for (int i = 0; i < 2; ++i) {
    if (!c.args.Has(options[i])) continue;
    const std::string file = c.args.Get(options[i]);
    std::vector<uint8_t> content;
    // An empty file is refused like an unreadable one, but has no system error to name, so errno
    // still at 0 selects the wording.
    if (!ReadWholeFile(file, content) || content.empty()) {
      std::fprintf(stderr, "vtoken: cannot read the %s certificate %s: %s\n", options[i], file.c_str(),
                   content.empty() && errno == 0 ? "it is empty" : std::strerror(errno));
      return kExitInput;
    }
    if (content.size() > kCertMax) {
      std::fprintf(stderr, "vtoken: %s is larger than %u bytes\n", file.c_str(), static_cast<unsigned>(kCertMax));
      return kExitInput;
    }
    std::string problem;
    // From here on the DER form in certs is used; the file's own bytes are dropped at the end of
    // the round.
    if (!CertificateDer(content, &certs[i], &problem)) {
      std::fprintf(stderr, "vtoken: the %s certificate %s is not one: %s\n", options[i], file.c_str(), problem.c_str());
      return kExitInput;
    }
  }
  // First of two changes to the token: the application is marked present, then the container is
  // put. Each has its own text for Report, so the message tells which step failed.
  int r = VtSetApplicationPresent(c.slot, app, 1);
  if (r != VT_OK) return Report(r, "marking the application present");
  r = VtPutContainer(c.slot, app, k, name.c_str(), certs[0].empty() ? nullptr : certs[0].data(),
                     static_cast<uint32_t>(certs[0].size()), certs[1].empty() ? nullptr : certs[1].data(),
                     static_cast<uint32_t>(certs[1].size()));
  return Report(r, "putting the container");
}

// Application and container must both be named, so that nothing is removed by a default.
int CmdRemoveCert(Ctx &c) {
  int app = 0, k = 0;
  if (!PositionalSlot(c) || c.pos.size() != 1 || !ContainerOptions(c.args, app, k))
    return Usage("remove-cert needs SLOT (0 to 3), --app A and --container K");
  return Report(VtRemoveContainer(c.slot, app, k), "removing the container");
}

// plugback FROMSLOT [TOSLOT]: the older spelling of replug for a pulled token.
int CmdPlugBack(Ctx &c) {
  uint32_t from = 0, to = 0;
  if (c.pos.empty() || c.pos.size() > 2 || !ParseNumber(c.pos[0], 0, 3, from)) return Usage("FROMSLOT and TOSLOT are numbers from 0 to 3");
  // Set before the optional second argument is parsed, so with one argument the token goes back to
  // its own slot.
  to = from;
  if (c.pos.size() == 2 && !ParseNumber(c.pos[1], 0, 3, to)) return Usage("FROMSLOT and TOSLOT are numbers from 0 to 3");
  return Report(VtPlugBackToken(static_cast<int>(from), static_cast<int>(to)));
}

// Runs a command with the arguments after its name.
template <int (*Run)(Ctx &)>
int RunWith(const Args &line) {
  // Builds a fresh Ctx for the run. The command is a template argument, so each one gets its own
  // plain function with the signature the command table calls, and the commands themselves never
  // deal with the table.
  Ctx c{line, line.positional};
  return Run(c);
}

using tool_cli::Command;
using tool_cli::Flag;
using tool_cli::Number;
using tool_cli::Secret;
using tool_cli::Text;

const char kPinsGroup[] = "PINs (of AD01, or of AD02 with --app 1)";

// Describes the whole command line: the options with their ranges, the pairs that go together for
// each PIN, and the commands. The option names must match the strings that the commands pass to
// Has and Get. The two numbers of a command are its fewest and most positional arguments; plug
// allows 4 for its older form although its usage shows only SLOT. A local static is built once, at
// the first call, and lives on, so line.command can be used after Parse has returned.
const tool_cli::Tool &VtokenTool() {
  static const tool_cli::Tool tool = {
      "vtoken",
      QK_TOOLS_VERSION,
      "The virtual token's image folder from the command line: plugs and pulls tokens and readers, personalises a "
      "token, shows its files, the file store's directory, the tries counters and the key containers, and puts "
      "certificates into containers.",
      {
          Text("dir", "FOLDER", "the image folder (default $QK_VTOKEN_DIR, else the user's qk-vtoken folder)"),
          Number("device-id", "ID", 1, 0xFFFFFFFFu,
                 "the new token's DeviceId (default 0x20250001 + SLOT, or the next one no other token has)"),
          Flag("allow-duplicate-id", "accept a DeviceId another token has already (with a warning)"),
          Text("serial", "HEX8", "its serial number, 8 hex digits (default derived from the DeviceId)"),
          Text("name", "NAME", "its device name (plug), or the container's name (add-cert)"),
          Number("to", "SLOT", 0, 3, "the slot to plug it into (default the one it came from)"),
          Flag("empty", "leave the folder without a token"),
          Flag("yes", "go on without asking (needed where there is no terminal to ask at)"),
          Flag("unique-identities",
               "give the folder's tokens, and every token it makes later, a DeviceId, serial and name of their own"),
          Number("app", "A", 0, 1, "the application: 0 for AD01 (default), 1 for AD02"),
          Number("max-tries", "N", 1, 15, "the tries of each PIN (1 to 15; default: kept)"),
          Secret(Text("user-pin-env", "NAME", "the user PIN from the environment variable NAME")),
          Secret(Number("user-pin-fd", "N", 0, 1023, "the user PIN from a line of file descriptor N")),
          Secret(Text("so-pin-env", "NAME", "the SO PIN from the environment variable NAME")),
          Secret(Number("so-pin-fd", "N", 0, 1023, "the SO PIN from a line of file descriptor N")),
          Flag("all", "list the clean empty entries too"),
          Number("container", "K", 0, 1, "the container, 0 or 1"),
          Text("exchange", "FILE", "the exchange certificate, DER or PEM"),
          Text("signature", "FILE", "the signature certificate, DER or PEM"),
      },
      {"dir"},
      {{"user-pin-env", "user-pin-fd"}, {"so-pin-env", "so-pin-fd"}},
      {
          {"Tokens and readers", "list", "", 0, 0, {}, "the slots with DeviceIds, serials and names; the readers", "",
           RunWith<CmdList>},
          {"Tokens and readers", "plug", "SLOT", 1, 4, {"device-id", "allow-duplicate-id", "serial", "name"},
           "plug a new default token into SLOT",
           "The older form, plug SLOT DEVICEID [SERIAL [NAME]], still works.", RunWith<CmdPlug>},
          {"Tokens and readers", "pull", "SLOT", 1, 1, {}, "pull the token out, keeping it aside with its state", "",
           RunWith<CmdPull>},
          {"Tokens and readers", "replug", "SLOT", 1, 1, {"to"}, "plug the token pulled from SLOT back",
           "A token still in SLOT is pulled and plugged back: a new insertion.", RunWith<CmdReplug>},
          {"Tokens and readers", "plugback", "FROMSLOT [TOSLOT]", 1, 2, {}, "the older spelling of replug", "",
           RunWith<CmdPlugBack>},
          {"Tokens and readers", "remove", "SLOT", 1, 1, {"yes"}, "remove the token for good (asks first unless --yes)",
           "Its files, PINs and keys go with it. The question is asked and answered at the terminal; without a "
           "terminal, --yes is needed (exit 2 without it).",
           RunWith<CmdRemove>},
          {"Tokens and readers", "readers", "N", 1, 1, {}, "set the readers without a token (0 to 64)", "",
           RunWith<CmdReaders>},
          {"Tokens and readers", "reset", "", 0, 0, {"empty", "yes"},
           "empty the folder; the default token in slot 0 unless --empty (asks first unless --yes)",
           "Every token goes, plugged or kept aside, with its files, PINs and keys, and the readers without a "
           "token. The question is asked and answered at the terminal; without a terminal, --yes is needed (exit 2 "
           "without it).",
           RunWith<CmdReset>},
          {"Tokens and readers", "folder", "", 0, 0, {}, "print the image folder", "", RunWith<CmdFolder>},
          {"Tokens and readers", "init", "[DIR]", 0, 1, {"unique-identities"},
           "make the folder (for the current user only) and prepare it",
           "Without DIR the folder in use: --dir, else $QK_VTOKEN_DIR, else the user's qk-vtoken folder. "
           "--unique-identities draws the identities anew, for folders that tests use at once.",
           RunWith<CmdInit>},
          {"Tokens and readers", "check", "", 0, 0, {}, "read every image and the folder file",
           "One line each; exit 3 when one is damaged, naming the file, the line and what is wrong.",
           RunWith<CmdCheck>},

          {kPinsGroup, "personalise", "SLOT", 1, 1,
           {"app", "max-tries", "user-pin-env", "user-pin-fd", "so-pin-env", "so-pin-fd"},
           "set the user and the SO PIN; asked twice on the terminal unless given",
           "A user PIN has 2 to 16 characters, an SO PIN 1 to 16. PINs never come from the argument list.",
           RunWith<CmdPersonalise>},
          {kPinsGroup, "tries", "SLOT", 1, 1, {"app"}, "the tries left and the max of the user PIN and the SO key", "",
           RunWith<CmdTries>},
          {kPinsGroup, "block", "SLOT user|so", 2, 2, {"app"}, "spend every try of the PIN", "", RunWith<CmdBlockPin>},
          {kPinsGroup, "unblock", "SLOT user|so", 2, 2, {"app"}, "give the PIN all its tries back", "",
           RunWith<CmdUnblockPin>},

          {"Files", "tree", "SLOT", 1, 1, {}, "the file tree with sizes and free space", "", RunWith<CmdTree>},
          {"Files", "cat", "SLOT PATH", 2, 2, {}, "hex dump of a file, e.g. AD01/EF01", kPathForm, RunWith<CmdCat>},
          {"Files", "read", "SLOT PATH", 2, 2, {}, "the same as cat", kPathForm, RunWith<CmdCat>},
          {"Files", "dir", "SLOT", 1, 1, {"all"}, "the file store's directory (AD01/DDFA/0001), decoded",
           "Clean empty entries are only counted unless --all. 'vtoken folder' prints the image folder.",
           RunWith<CmdDir>},
          {"Files", "space", "SLOT [PATH]", 1, 2, {}, "total and free size of a DF (none or '' for the MF)", kPathForm,
           RunWith<CmdSpace>},

          {"Applications and certificates", "certs", "SLOT", 1, 1, {},
           "applications, containers and their certificates", "", RunWith<CmdCerts>},
          {"Applications and certificates", "add-cert", "SLOT", 1, 1,
           {"app", "container", "name", "exchange", "signature"},
           "put container K of application A, with certificates, and mark the application present",
           "--app, --container and --name are needed. A certificate file holds DER, or PEM with one CERTIFICATE "
           "block; anything else is refused before the token is changed.",
           RunWith<CmdAddCert>},
          {"Applications and certificates", "remove-cert", "SLOT", 1, 1, {"app", "container"},
           "remove container K of application A and its certificates", "--app and --container are needed.",
           RunWith<CmdRemoveCert>},
      },
      "PINs never come from the argument list.",
  };
  return tool;
}

}  // namespace

// Parses the line, loads the card library, chooses the folder and runs the command, whose return
// value is the exit code. The order matters: the command functions call into the library and rely
// on the folder and g_line being set.
int main(int argc, char **argv) {
  tool_io::UnbufferedErrors();
  Args line;
  const int done = tool_cli::Parse(VtokenTool(), argc, argv, &line);
  // Zero or more is a finished exit code with nothing left to run; only a negative value goes on
  // to a command. Such an ending does not need the card library, which is loaded after this.
  if (done >= 0) return done;
  if (!tool_libs::LoadLibraries("vtoken", {{"QK_CardCmd.dll", "the virtual token's card library"}})) return kExitInput;
  // Set before the command starts because Usage reads it; line lives in main and so outlasts every
  // use.
  g_line = &line;
  // A folder named here must exist, as one named by QK_VTOKEN_DIR: only
  // init makes it.
  if (line.Has("dir") && std::strcmp(line.command->name, "init") != 0 &&
      VtUseImageDir(line.Get("dir").c_str()) != VT_OK)
    return Report(VT_ERR_IO);
  return line.command->run(line);
}
