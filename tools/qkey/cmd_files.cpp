// File store commands: create, write, read, delete, exists, free, erase.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binary_io.h"
#include "command.h"
#include "commands.h"
#include "confirmation.h"
#include "json_output.h"
#include "pin_options.h"
#include "qk_keydev.h"
#include "store_room.h"
#include "user_text.h"

namespace qkey {
namespace {

// The most a file of the store holds: its length field has 16 bits.
constexpr size_t kMaxContent = 65535;

// The inverse of ParseCondition, for messages. A value outside the three constants gives "unknown"
// rather than a null pointer, so the result can go straight to printf.
const char *ConditionWords(uint32_t c) {
  switch (c) {
    case QK_ACCESS_FREE: return "free";
    case QK_ACCESS_SO_PIN: return "SO PIN";
    case QK_ACCESS_USER_PIN: return "user PIN";
  }
  return "unknown";
}

// "free", "so" or "user" (or 0, 1, 2).
bool ParseCondition(const std::string &text, uint32_t *c) {
  if (text == "free" || text == "0") *c = QK_ACCESS_FREE;
  else if (text == "so" || text == "1") *c = QK_ACCESS_SO_PIN;
  else if (text == "user" || text == "2") *c = QK_ACCESS_USER_PIN;
  else return false;
  return true;
}

// Call it directly after the failed open: the reason is fetched here, and another library call in
// between could replace it.
int OpenFailed(const Args &args, const std::string &name, const char *what) {
  std::fprintf(stderr, "%s: cannot %s %s: %s\n", Prefix(args).c_str(), what, name.c_str(),
               tool_io::LastErrorText().c_str());
  return kExitInput;
}

// The content of `source` ("-" is standard input, read byte for byte).
int ReadSource(const Args &args, const std::string &source, std::vector<uint8_t> *data) {
  FILE *in = stdin;
  if (source == "-") {
    // In text mode Windows would turn CR LF into LF and stop at a 0x1A byte, which would corrupt
    // binary content.
    tool_io::UseBinary(stdin);
  } else if ((in = tool_text::OpenFile(source, "rb")) == nullptr) {
    return OpenFailed(args, source, "open");
  }
  // The limit is passed in so that longer input comes back as kTooLong and is refused, not
  // silently cut to 65535 bytes.
  const tool_io::ReadOutcome outcome = tool_io::ReadAll(in, kMaxContent, data);
  // Saved now because fclose may overwrite the last error before the message is printed.
  const std::string reason = tool_io::LastErrorText();
  if (in != stdin) std::fclose(in);
  const char *name = source == "-" ? "the standard input" : source.c_str();
  if (outcome == tool_io::ReadOutcome::kTooLong) {
    std::fprintf(stderr, "%s: %s holds more than %u bytes, the most a file holds\n", Prefix(args).c_str(), name,
                 static_cast<unsigned>(kMaxContent));
    return kExitInput;
  }
  if (outcome == tool_io::ReadOutcome::kError) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", Prefix(args).c_str(), name, reason.c_str());
    return kExitInput;
  }
  return kExitOk;
}

// Opening with "wb" empties an existing target at once, so callers must have the complete content
// in hand before they get here.
int WriteTarget(const Args &args, const std::string &target, const uint8_t *data, size_t length) {
  FILE *out = stdout;
  if (target == "-") {
    tool_io::UseBinary(stdout);
  } else if ((out = tool_text::OpenFile(target, "wb")) == nullptr) {
    return OpenFailed(args, target, "create");
  }
  bool ok = std::fwrite(data, 1, length, out) == length;
  // fwrite may only have filled a buffer, so a full disk can show up first here. The call stands
  // to the left of && so that it runs even after a short write; the fclose below is placed the
  // same way so that the file is always closed.
  ok = std::fflush(out) == 0 && ok;
  const std::string reason = tool_io::LastErrorText();
  if (out != stdout) ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", Prefix(args).c_str(),
                 target == "-" ? "the standard output" : target.c_str(), reason.c_str());
    return kExitInput;
  }
  return kExitOk;
}

}  // namespace

// Checks the identifier, size and conditions before it resolves the device, so a mistyped command
// never reaches the token.
int RunCreate(const Args &args) {
  FileId fileId;
  if (int exit = FileIdArgument(args, 0, &fileId)) return exit;
  tool_cli::ParsedNumber size;
  // The range is simply that of the 32-bit parameter. Whether the store has room is left to the
  // library, with CreateRefusal supplying the explanation.
  if (!tool_cli::ParseNumber(args.positional[1], 0, 0xFFFFFFFFu, &size))
    return tool_cli::UsageError(args,
                                "SIZE is a number of bytes (decimal or 0x hex), not '" + args.positional[1] + "'");
  uint32_t read = 0, write = 0, del = 0;
  if (!ParseCondition(args.Get("read", "free"), &read) || !ParseCondition(args.Get("write", "free"), &write) ||
      !ParseCondition(args.Get("delete", "free"), &del))
    return tool_cli::UsageError(args, "an access condition is free, so or user");
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  // The library answers 0 for a FileId in use and keeps that file as it is;
  // asked first, the tool can say so instead of describing a file that was
  // never made.
  int32_t exists = 0;
  // If this query fails, the code goes on to the create, whose own result code is then reported.
  if (TK_HasFileExist(id, fileId.value, &exists) == QK_OK && exists != 0) {
    std::printf("file %s exists already; nothing changed (its size and access conditions stay as they were)\n",
                fileId.Text().c_str());
    return kExitOk;
  }
  // What the store's rule foretells is read before the create, which may
  // change the store even when it fails (it makes the store first).
  const std::string refusal = CreateRefusal(id, size.value);
  // The conditions go in as delete, read, write, unlike the order used elsewhere in this function.
  // All three have the same type, so the compiler would not notice a swap.
  if (int32_t rc = TK_CreateFile(id, fileId.value, del, read, write, size.value)) {
    Report(args, rc);
    if (!refusal.empty()) std::fprintf(stderr, "%s: %s\n", Prefix(args).c_str(), refusal.c_str());
    return kExitFailed;
  }
  // The capacity is asked of the store because it can differ from the size requested; a negative
  // answer means it is not known, and then only the requested size is printed.
  const int32_t holds = FileHolds(id, static_cast<uint16_t>(fileId.value));
  if (holds < 0)
    std::printf("file %s: %u bytes asked", fileId.Text().c_str(), size.value);
  else
    std::printf("file %s: holds up to %d bytes (%u asked)", fileId.Text().c_str(), static_cast<int>(holds),
                size.value);
  std::printf("; read %s, write %s, delete %s\n", ConditionWords(read), ConditionWords(write), ConditionWords(del));
  return kExitOk;
}

// The source is read in full before the device is resolved and PINs are presented, so a missing or
// oversized source fails without involving the token.
int RunWrite(const Args &args) {
  FileId fileId;
  if (int exit = FileIdArgument(args, 0, &fileId)) return exit;
  if (int exit = CheckFilePinOptions(args)) return exit;
  const std::string source = args.positional.size() > 1 ? args.positional[1] : "-";
  std::vector<uint8_t> data;
  if (int exit = ReadSource(args, source, &data)) return exit;
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  // Has to precede the write, since the file's access conditions may call for a PIN.
  if (int exit = ProveFilePins(args, id)) return exit;
  // The cast cannot overflow: ReadSource accepts at most 65535 bytes.
  if (int32_t rc = TK_WriteFile(id, fileId.value, data.data(), static_cast<int32_t>(data.size())))
    return Report(args, rc);
  std::fprintf(stderr, "wrote %u bytes to file %s\n", static_cast<unsigned>(data.size()), fileId.Text().c_str());
  return kExitOk;
}

int RunRead(const Args &args) {
  FileId fileId;
  if (int exit = FileIdArgument(args, 0, &fileId)) return exit;
  if (int exit = CheckFilePinOptions(args)) return exit;
  const std::string target = args.positional.size() > 1 ? args.positional[1] : "-";
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  if (int exit = ProveFilePins(args, id)) return exit;
  // TK_ReadFile writes the whole content, whatever its length, into the
  // buffer; one that holds the longest content a file can have is never
  // overrun. The length asked first must match what was read.
  int32_t length = 0;
  // With a null buffer the call only reports the length.
  if (int32_t rc = TK_ReadFile(id, fileId.value, nullptr, &length)) return Report(args, rc);
  std::vector<uint8_t> data(kMaxContent);
  int32_t got = 0;
  if (int32_t rc = TK_ReadFile(id, fileId.value, data.data(), &got)) return Report(args, rc);
  // If the first call says 100 bytes and the second 120, the content changed in between and
  // nothing is written. The other two tests keep got within the buffer before it is used as a
  // size.
  if (got != length || got < 0 || static_cast<size_t>(got) > kMaxContent) {
    std::fprintf(stderr, "%s: file %s changed while it was read (%d bytes, then %d); nothing copied\n",
                 Prefix(args).c_str(), fileId.Text().c_str(), static_cast<int>(length), static_cast<int>(got));
    return kExitInput;
  }
  // The target is opened only now, so a refused PIN or failed read leaves an existing file as it
  // was.
  return WriteTarget(args, target, data.data(), static_cast<size_t>(got));
}

// Follows the same order as read and write: option checks that need no token, then the device,
// then the PINs, then the change itself.
int RunDelete(const Args &args) {
  FileId fileId;
  if (int exit = FileIdArgument(args, 0, &fileId)) return exit;
  if (int exit = CheckFilePinOptions(args)) return exit;
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  if (int exit = ProveFilePins(args, id)) return exit;
  if (int32_t rc = TK_DeleteFile(id, fileId.value)) return Report(args, rc);
  std::printf("file %s deleted\n", fileId.Text().c_str());
  return kExitOk;
}

// exists answers with its exit code: 0 present, 1 absent (or not read: the
// library answers alike), and kExitNotAsked when the token could not be
// asked at all (no token in the slot or with the DeviceId, any other code).
int RunExists(const Args &args) {
  FileId fileId;
  if (int exit = FileIdArgument(args, 0, &fileId)) return exit;
  uint32_t id = 0;
  // kExitFailed means "absent" for this command, so the same code from ResolveDevice has to be
  // translated. Other codes, such as one for wrong usage, pass through.
  if (int exit = ResolveDevice(args, &id)) return exit == kExitFailed ? kExitNotAsked : exit;
  int32_t exists = 0;
  const int32_t rc = TK_HasFileExist(id, fileId.value, &exists);
  if (rc != QK_OK && rc != QK_E_FILE_NOT_FOUND) {
    Report(args, rc);
    return kExitNotAsked;
  }
  // Absence can arrive in two ways, as QK_E_FILE_NOT_FOUND or as success with exists left at 0;
  // both give false.
  const bool found = rc == QK_OK && exists != 0;
  if (Json(args))
    tool_json::Print(tool_json::Object().Number("device_id", id).Number("file_id", fileId.value).Bool("exists", found));
  else
    std::printf("file %s %s\n", fileId.Text().c_str(), found ? "exists" : "does not exist");
  return found ? kExitOk : kExitFailed;
}

// Reports two figures that need not agree: the free bytes as the library counts them, and the
// largest size that create would accept, worked out by ReadStoreRoom. Only a failure of the first
// ends the command.
int RunFree(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  uint32_t size = 0;
  if (int32_t rc = TK_GetFreeSize(id, &size)) return Report(args, rc);
  const StoreRoom room = ReadStoreRoom(id);
  if (Json(args)) {
    tool_json::Object o;
    o.Number("device_id", id).Number("free_size", size);
    // A negative largest means there is no size to offer. JSON then gives null for both members,
    // while the text form below also tells an unreadable store from a full one.
    if (room.largest >= 0)
      o.Number("largest_create", room.largest).Number("largest_holds", room.largestHolds);
    else
      o.Null("largest_create").Null("largest_holds");
    tool_json::Print(o);
    return kExitOk;
  }
  if (!room.known)
    std::printf("the largest file create accepts is not known: the store cannot be read\n");
  else if (room.largest < 0)
    std::printf("no file fits now: %s\n", room.none.c_str());
  else
    std::printf("%d bytes: the largest file create accepts now (it holds up to %u bytes)\n",
                static_cast<int>(room.largest), room.largestHolds);
  std::printf("%u bytes free as the library counts it (%s)\n", size,
              room.known ? room.measure.c_str() : "TK_GetFreeSize");
  return kExitOk;
}

int RunErase(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  if (!args.Has("yes")) {
    char serialText[9] = {};
    // An unreadable serial does not block the erase; the question still identifies the token by
    // its DeviceId.
    const std::string serial = TK_GetSerial(id, serialText) == QK_OK ? serialText : "unreadable";
    char question[320];
    std::snprintf(question, sizeof question,
                  "This erases every file of the file store on the token with DeviceId 0x%08X (serial %s), the\n"
                  "files that ask for a PIN too: erasing asks for no PIN, and it cannot be undone.\n"
                  "Type 'yes' to erase: ",
                  id, serial.c_str());
    // Leaving the switch means going on to the erase, and only kYes may do that. Any Answer value
    // added later needs its own case that returns.
    switch (tool_input::AskAtTerminal(question)) {
      case tool_input::Answer::kYes: break;
      case tool_input::Answer::kNoTerminal:
        return tool_cli::UsageError(args, "erase asks at the terminal, and there is none: give --yes to erase without "
                                          "asking");
      case tool_input::Answer::kNo:
        std::fprintf(stderr, "nothing erased\n");
        return kExitInput;
    }
  }
  // Reached only with --yes or a typed confirmation. No PIN is presented first, unlike in delete,
  // because erasing asks for none.
  if (int32_t rc = TK_Erase(id)) return Report(args, rc);
  std::printf("file store erased\n");
  return kExitOk;
}

}  // namespace qkey
