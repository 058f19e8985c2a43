// Device commands: list, connect.
#include <cstdio>

#include "command.h"
#include "commands.h"
#include "qk_keydev.h"

namespace qkey {

int RunList(const Args &) {
  int32_t slots[4] = {0, 0, 0, 0};
  int32_t count = 0;
  TK_EnumDevice(slots, &count);
  if (count == 0) {
    std::printf("no token found\n");
    return kExitOk;
  }
  for (int32_t i = 0; i < count && i < 4; ++i) {
    uint32_t id = 0;
    const int32_t rc = TK_ConnectDev(slots[i], &id);
    if (rc == QK_OK)
      std::printf("slot %d: token, DeviceId 0x%08X\n", static_cast<int>(slots[i]), id);
    else
      std::printf("slot %d: token, not answering (result %d)\n", static_cast<int>(slots[i]), static_cast<int>(rc));
  }
  return kExitOk;
}

int RunConnect(const Args &args) {
  if (args.positional.size() != 1) {
    std::fprintf(stderr, "usage: qkey connect SLOT\n");
    return kExitUsage;
  }
  uint32_t slot = 0;
  if (!ParseNumber(args.positional[0], &slot)) {
    std::fprintf(stderr, "qkey connect: '%s' is not a slot number\n", args.positional[0].c_str());
    return kExitUsage;
  }
  uint32_t id = 0;
  const int32_t rc = TK_ConnectDev(static_cast<int32_t>(slot), &id);
  if (rc != QK_OK) return Report("connect", rc);
  std::printf("0x%08X\n", id);
  return kExitOk;
}

}  // namespace qkey
