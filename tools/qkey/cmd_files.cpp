// File store commands: create, write, read, delete, exists, free, erase.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binary_io.h"
#include "command.h"
#include "commands.h"
#include "json_output.h"
#include "pin_options.h"
#include "qk_keydev.h"

namespace qkey {
namespace {

// The most a file of the store holds: its length field has 16 bits.
constexpr size_t kMaxContent = 65535;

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

int OpenFailed(const Args &args, const std::string &name, const char *what) {
  std::fprintf(stderr, "%s: cannot %s %s: %s\n", Prefix(args).c_str(), what, name.c_str(),
               tool_io::LastErrorText().c_str());
  return kExitInput;
}

// The content of `source` ("-" is standard input, read byte for byte).
int ReadSource(const Args &args, const std::string &source, std::vector<uint8_t> *data) {
  FILE *in = stdin;
  if (source == "-") {
    tool_io::UseBinary(stdin);
  } else if ((in = std::fopen(source.c_str(), "rb")) == nullptr) {
    return OpenFailed(args, source, "open");
  }
  const tool_io::ReadOutcome outcome = tool_io::ReadAll(in, kMaxContent, data);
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

int WriteTarget(const Args &args, const std::string &target, const uint8_t *data, size_t length) {
  FILE *out = stdout;
  if (target == "-") {
    tool_io::UseBinary(stdout);
  } else if ((out = std::fopen(target.c_str(), "wb")) == nullptr) {
    return OpenFailed(args, target, "create");
  }
  bool ok = std::fwrite(data, 1, length, out) == length;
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

int RunCreate(const Args &args) {
  FileId fileId;
  if (int exit = FileIdArgument(args, 0, &fileId)) return exit;
  tool_cli::ParsedNumber size;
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
  if (TK_HasFileExist(id, fileId.value, &exists) == QK_OK && exists != 0) {
    std::printf("file %s exists already; nothing changed (its size and access conditions stay as they were)\n",
                fileId.Text().c_str());
    return kExitOk;
  }
  if (int32_t rc = TK_CreateFile(id, fileId.value, del, read, write, size.value)) return Report(args, rc);
  std::printf("file %s: %u bytes; read %s, write %s, delete %s\n", fileId.Text().c_str(), size.value,
              ConditionWords(read), ConditionWords(write), ConditionWords(del));
  return kExitOk;
}

int RunWrite(const Args &args) {
  FileId fileId;
  if (int exit = FileIdArgument(args, 0, &fileId)) return exit;
  if (int exit = CheckFilePinOptions(args)) return exit;
  const std::string source = args.positional.size() > 1 ? args.positional[1] : "-";
  std::vector<uint8_t> data;
  if (int exit = ReadSource(args, source, &data)) return exit;
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  if (int exit = ProveFilePins(args, id)) return exit;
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
  if (int32_t rc = TK_ReadFile(id, fileId.value, nullptr, &length)) return Report(args, rc);
  std::vector<uint8_t> data(kMaxContent);
  int32_t got = 0;
  if (int32_t rc = TK_ReadFile(id, fileId.value, data.data(), &got)) return Report(args, rc);
  if (got != length || got < 0 || static_cast<size_t>(got) > kMaxContent) {
    std::fprintf(stderr, "%s: file %s changed while it was read (%d bytes, then %d); nothing copied\n",
                 Prefix(args).c_str(), fileId.Text().c_str(), static_cast<int>(length), static_cast<int>(got));
    return kExitInput;
  }
  return WriteTarget(args, target, data.data(), static_cast<size_t>(got));
}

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

int RunExists(const Args &args) {
  FileId fileId;
  if (int exit = FileIdArgument(args, 0, &fileId)) return exit;
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  int32_t exists = 0;
  const int32_t rc = TK_HasFileExist(id, fileId.value, &exists);
  if (rc != QK_OK && rc != QK_E_FILE_NOT_FOUND) return Report(args, rc);
  const bool found = rc == QK_OK && exists != 0;
  if (Json(args))
    tool_json::Print(tool_json::Object().Number("device_id", id).Number("file_id", fileId.value).Bool("exists", found));
  else
    std::printf("file %s %s\n", fileId.Text().c_str(), found ? "exists" : "does not exist");
  return found ? kExitOk : kExitFailed;
}

int RunFree(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  uint32_t size = 0;
  if (int32_t rc = TK_GetFreeSize(id, &size)) return Report(args, rc);
  if (Json(args))
    tool_json::Print(tool_json::Object().Number("device_id", id).Number("free_size", size));
  else
    std::printf("%u bytes free\n", size);
  return kExitOk;
}

int RunErase(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  if (!args.Has("yes")) {
    char serialText[9] = {};
    const std::string serial = TK_GetSerial(id, serialText) == QK_OK ? serialText : "unreadable";
    std::fprintf(stderr,
                 "This erases every file of the file store on the token with DeviceId 0x%08X (serial %s), the\n"
                 "files that ask for a PIN too: erasing asks for no PIN, and it cannot be undone.\n"
                 "Type 'yes' to erase: ",
                 id, serial.c_str());
    std::fflush(stderr);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, stdin) == nullptr || std::strncmp(answer, "yes", 3) != 0 ||
        (answer[3] != '\n' && answer[3] != '\r' && answer[3] != '\0')) {
      std::fprintf(stderr, "\nnothing erased\n");
      return kExitInput;
    }
  }
  if (int32_t rc = TK_Erase(id)) return Report(args, rc);
  std::printf("file store erased\n");
  return kExitOk;
}

}  // namespace qkey
