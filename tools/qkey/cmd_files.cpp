// File store commands.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "commands.h"
#include "pin_options.h"
#include "qk_keydev.h"

namespace qkey {
namespace {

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

bool FileIdArgument(const Args &args, size_t index, uint32_t *fileId) {
  if (args.positional.size() <= index || !ParseNumber(args.positional[index], fileId)) {
    std::fprintf(stderr, "qkey: a FileId (0 to 65535) is needed\n");
    return false;
  }
  return true;
}

// Each qkey run is a process of its own, so a protected file needs its PIN
// proven in the same run: --with-user-pin, --with-so-pin.
int ProvePins(const Args &args, uint32_t id) {
  if (args.Has("with-user-pin")) {
    std::string pin;
    if (!ReadPin(args, "pin", "user PIN: ", &pin)) return kExitInput;
    const int32_t rc = TK_VerifyUserPin(id, pin.c_str());
    WipePin(&pin);
    if (rc != QK_OK) return Report("verify-pin", rc);
  }
  if (args.Has("with-so-pin")) {
    std::string pin;
    if (!ReadPin(args, "so-pin", "SO PIN: ", &pin)) return kExitInput;
    const int32_t rc = TK_VerifySOPin(id, pin.c_str());
    WipePin(&pin);
    if (rc != QK_OK) return Report("verify-so", rc);
  }
  return kExitOk;
}

bool ReadAll(FILE *in, std::vector<uint8_t> *data) {
  uint8_t chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    data->insert(data->end(), chunk, chunk + n);
    if (data->size() > 65535) return false;
  }
  return !std::ferror(in);
}

}  // namespace

int RunCreate(const Args &args) {
  uint32_t fileId = 0, size = 0;
  if (!FileIdArgument(args, 0, &fileId)) return kExitUsage;
  if (args.positional.size() < 2 || !ParseNumber(args.positional[1], &size)) {
    std::fprintf(stderr, "usage: qkey create FILEID SIZE [--read C] [--write C] [--delete C]\n");
    return kExitUsage;
  }
  uint32_t read = 0, write = 0, del = 0;
  if (!ParseCondition(args.Get("read", "free"), &read) || !ParseCondition(args.Get("write", "free"), &write) ||
      !ParseCondition(args.Get("delete", "free"), &del)) {
    std::fprintf(stderr, "qkey create: an access condition is free, so or user\n");
    return kExitUsage;
  }
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  if (int32_t rc = TK_CreateFile(id, fileId, del, read, write, size)) return Report("create", rc);
  std::printf("file %u: %u bytes; read %s, write %s, delete %s\n", fileId, size, ConditionWords(read),
              ConditionWords(write), ConditionWords(del));
  return kExitOk;
}

int RunWrite(const Args &args) {
  uint32_t fileId = 0;
  if (!FileIdArgument(args, 0, &fileId)) return kExitUsage;
  const std::string source = args.positional.size() > 1 ? args.positional[1] : "-";
  std::vector<uint8_t> data;
  FILE *in = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "qkey write: cannot open %s\n", source.c_str());
    return kExitInput;
  }
  const bool ok = ReadAll(in, &data);
  if (in != stdin) std::fclose(in);
  if (!ok) {
    std::fprintf(stderr, "qkey write: %s cannot be read or is longer than 65535 bytes\n", source.c_str());
    return kExitInput;
  }
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  if (int rc = ProvePins(args, id)) return rc;
  if (int32_t rc = TK_WriteFile(id, fileId, data.data(), static_cast<int32_t>(data.size())))
    return Report("write", rc);
  std::fprintf(stderr, "wrote %zu bytes to file %u\n", data.size(), fileId);
  return kExitOk;
}

int RunRead(const Args &args) {
  uint32_t fileId = 0;
  if (!FileIdArgument(args, 0, &fileId)) return kExitUsage;
  const std::string target = args.positional.size() > 1 ? args.positional[1] : "-";
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  if (int rc = ProvePins(args, id)) return rc;
  // The length first, so that the buffer always holds the content.
  int32_t length = 0;
  if (int32_t rc = TK_ReadFile(id, fileId, nullptr, &length)) return Report("read", rc);
  std::vector<uint8_t> data(static_cast<size_t>(length) + 1);
  int32_t got = 0;
  if (int32_t rc = TK_ReadFile(id, fileId, data.data(), &got)) return Report("read", rc);
  if (got > length) {
    std::fprintf(stderr, "qkey read: the file grew while it was read; try again\n");
    return kExitFailed;
  }
  FILE *out = target == "-" ? stdout : std::fopen(target.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "qkey read: cannot create %s\n", target.c_str());
    return kExitInput;
  }
  bool ok = std::fwrite(data.data(), 1, static_cast<size_t>(got), out) == static_cast<size_t>(got);
  if (out != stdout) ok &= std::fclose(out) == 0;
  if (!ok) {
    std::fprintf(stderr, "qkey read: cannot write %s\n", target.c_str());
    return kExitInput;
  }
  return kExitOk;
}

int RunDelete(const Args &args) {
  uint32_t fileId = 0;
  if (!FileIdArgument(args, 0, &fileId)) return kExitUsage;
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  if (int rc = ProvePins(args, id)) return rc;
  if (int32_t rc = TK_DeleteFile(id, fileId)) return Report("delete", rc);
  std::printf("file %u deleted\n", fileId);
  return kExitOk;
}

int RunExists(const Args &args) {
  uint32_t fileId = 0;
  if (!FileIdArgument(args, 0, &fileId)) return kExitUsage;
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  int32_t exists = 0;
  const int32_t rc = TK_HasFileExist(id, fileId, &exists);
  if (rc == QK_E_FILE_NOT_FOUND) {
    std::printf("file %u does not exist\n", fileId);
    return kExitFailed;
  }
  if (rc != QK_OK) return Report("exists", rc);
  std::printf("file %u exists\n", fileId);
  return kExitOk;
}

int RunFree(const Args &args) {
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  uint32_t size = 0;
  if (int32_t rc = TK_GetFreeSize(id, &size)) return Report("free", rc);
  std::printf("%u bytes free\n", size);
  return kExitOk;
}

int RunErase(const Args &args) {
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  if (!args.Has("yes")) {
    std::fprintf(stderr, "Erase every file of the file store on token 0x%08X? Type 'yes': ", id);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, stdin) == nullptr || std::strncmp(answer, "yes", 3) != 0) {
      std::fprintf(stderr, "nothing erased\n");
      return kExitInput;
    }
  }
  if (int32_t rc = TK_Erase(id)) return Report("erase", rc);
  std::printf("file store erased\n");
  return kExitOk;
}

int RunCheck(const Args &args) {
  uint32_t id = 0;
  if (!ResolveDevice(args, &id)) return kExitFailed;
  if (int32_t rc = TK_CheckStructure(id)) return Report("check", rc);
  std::printf("the token carries the expected file structure\n");
  return kExitOk;
}

}  // namespace qkey
