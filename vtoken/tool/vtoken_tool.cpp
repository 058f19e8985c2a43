// vtoken_tool: the virtual token's image folder from the command line.
// Plugs and pulls tokens and readers, personalises a token and shows its
// files, for a person at a terminal or a script; see `vtoken_tool help`.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vtoken_control.h"

namespace {

const char kUsage[] =
    "usage: vtoken_tool [--dir FOLDER] COMMAND [ARGS]\n"
    "  dir                            print the image folder\n"
    "  list                           slots, DeviceIds and names; reader count\n"
    "  reset [--empty]                empty the folder (default token in slot 0 unless --empty)\n"
    "  plug SLOT DEVICEID [SERIAL8HEX] [NAME]   plug a new default token\n"
    "  pull SLOT                      pull a token, keeping it aside\n"
    "  plugback FROMSLOT [TOSLOT]     plug a pulled token back\n"
    "  remove SLOT                    remove a token for good\n"
    "  readers COUNT                  set the readers without a token\n"
    "  personalise SLOT USERPIN SOPIN set the PINs of AD01\n"
    "  read SLOT PATH                 hex dump of a file, e.g. AD01/EF01\n"
    "  space SLOT PATH                total and free size of a DF ('' = MF)\n";

const char *ErrorText(int r) {
  switch (r) {
    case VT_ERR_ARGUMENT: return "bad argument";
    case VT_ERR_NO_TOKEN: return "no token there";
    case VT_ERR_NOT_FOUND: return "no such file";
    case VT_ERR_EXISTS: return "exists already";
    case VT_ERR_NO_SPACE: return "not enough space";
    case VT_ERR_CAPACITY: return "too large";
    case VT_ERR_KIND: return "wrong kind of file";
    case VT_ERR_OCCUPIED: return "slot occupied";
    case VT_ERR_IMAGE: return "token image is malformed";
    case VT_ERR_IO: return "image folder cannot be read or written";
    case VT_ERR_RANGE: return "outside the file";
    default: return "failed";
  }
}

int Report(int r) {
  if (r >= 0) return 0;
  std::fprintf(stderr, "vtoken_tool: %s\n", ErrorText(r));
  return 1;
}

bool Number(const char *text, long &value, int base = 0) {
  char *end = nullptr;
  value = std::strtol(text, &end, base);
  return end != text && *end == '\0';
}

int List() {
  int mask = VtSlotMask();
  if (mask < 0) return Report(mask);
  for (int s = 0; s < 4; ++s) {
    if (!(mask & (1 << s))) {
      std::printf("slot %d: empty\n", s);
      continue;
    }
    uint8_t info[64];
    if (VtGetDeviceInfo(s, info) != VT_OK) {
      std::printf("slot %d: unreadable image\n", s);
      continue;
    }
    unsigned id = info[9] | (info[10] << 8) | (info[11] << 16) | (static_cast<unsigned>(info[12]) << 24);
    uint8_t serial[4] = {};
    char name[256] = "";
    VtGetSerial(s, serial);
    VtGetDeviceName(s, name, sizeof name);
    std::printf("slot %d: DeviceId 0x%08X, serial %02X%02X%02X%02X, name %s\n", s, id, serial[0], serial[1],
                serial[2], serial[3], name);
  }
  std::printf("readers: %d (%d without a token)\n", VtReaderCount(), VtExtraReaders());
  return 0;
}

int Read(int slot, const char *path) {
  uint32_t size = 0;
  int r = VtReadFile(slot, path, nullptr, 0, &size);
  if (r != VT_OK && r != VT_ERR_CAPACITY) return Report(r);
  std::vector<uint8_t> data(size);
  r = VtReadFile(slot, path, data.data(), size, &size);
  if (r != VT_OK) return Report(r);
  for (uint32_t i = 0; i < size; i += 16) {
    std::printf("%04X ", i);
    for (uint32_t j = i; j < i + 16 && j < size; ++j) std::printf(" %02X", data[j]);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<const char *> args(argv + 1, argv + argc);
  if (args.size() >= 2 && std::strcmp(args[0], "--dir") == 0) {
    VtSetImageDir(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || std::strcmp(args[0], "help") == 0 || std::strcmp(args[0], "--help") == 0) {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const std::string cmd = args[0];
  const size_t n = args.size() - 1;
  long a = 0, b = 0;
  if (cmd == "dir" && n == 0) {
    std::printf("%s\n", VtImageDir());
    return 0;
  }
  if (cmd == "list" && n == 0) return List();
  if (cmd == "reset" && n <= 1) return Report(VtResetFolder(n == 1 && std::strcmp(args[1], "--empty") == 0 ? 0 : 1));
  if (cmd == "plug" && n >= 2 && n <= 4 && Number(args[1], a) && Number(args[2], b, 0)) {
    uint8_t serial[4];
    const uint8_t *serialArg = nullptr;
    if (n >= 3) {
      long s = 0;
      if (std::strlen(args[3]) != 8 || !Number(args[3], s, 16)) return Report(VT_ERR_ARGUMENT);
      for (int i = 0; i < 4; ++i) serial[i] = static_cast<uint8_t>(static_cast<unsigned long>(s) >> (24 - 8 * i));
      serialArg = serial;
    }
    return Report(VtPlugTokenEx(static_cast<int>(a), static_cast<uint32_t>(b), serialArg, n == 4 ? args[4] : nullptr));
  }
  if (cmd == "pull" && n == 1 && Number(args[1], a)) return Report(VtPullToken(static_cast<int>(a)));
  if (cmd == "plugback" && (n == 1 || n == 2) && Number(args[1], a)) {
    b = a;
    if (n == 2 && !Number(args[2], b)) return Report(VT_ERR_ARGUMENT);
    return Report(VtPlugBackToken(static_cast<int>(a), static_cast<int>(b)));
  }
  if (cmd == "remove" && n == 1 && Number(args[1], a)) return Report(VtRemoveToken(static_cast<int>(a)));
  if (cmd == "readers" && n == 1 && Number(args[1], a)) return Report(VtSetExtraReaders(static_cast<int>(a)));
  if (cmd == "personalise" && n == 3 && Number(args[1], a))
    return Report(VtPersonalise(static_cast<int>(a), args[2], args[3]));
  if (cmd == "read" && n == 2 && Number(args[1], a)) return Read(static_cast<int>(a), args[2]);
  if (cmd == "space" && n == 2 && Number(args[1], a)) {
    uint32_t total = 0, free = 0;
    int r = VtDfSpace(static_cast<int>(a), args[2], &total, &free);
    if (r != VT_OK) return Report(r);
    std::printf("total %u, free %u\n", total, free);
    return 0;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
