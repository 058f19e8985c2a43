// Token commands: list, connect, serial, size, check.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "commands.h"
#include "library_internals.h"
#include "json_output.h"
#include "qk_keydev.h"
#include "readers.h"
#include "virtual_token.h"

namespace qkey {

namespace {

// Limits both the listing and the SLOT argument. The message in RunConnect spells the range out as
// 0 to 3 and has to change along with it.
constexpr int32_t kSlots = 4;

// Describes one of four states, to be tested in this order: no token, a problem text, a connect
// result other than QK_OK, and a token that answered. Only in the last are deviceId and serial
// meaningful.
struct SlotView {
  bool token = false;
  int32_t connect = QK_OK;  // TK_ConnectDev's result for a token
  uint32_t deviceId = 0;
  std::string serial;   // "" when it cannot be read
  std::string problem;  // the virtual token's, when the library sees no token but an image is there
};

SlotView LookAt(int32_t slot, uint32_t occupied) {
  SlotView v;
  // One bit per slot, the lowest for slot 0: with occupied 5 (binary 101), slots 0 and 2 hold a
  // token and slot 1 does not.
  v.token = (occupied >> slot & 1u) != 0;
  if (!v.token) {
    v.problem = VirtualSlotProblem(slot);
    v.token = !v.problem.empty();  // a reader holds it, though it cannot be read
    return v;
  }
  v.connect = TK_ConnectDev(slot, &v.deviceId);
  if (v.connect != QK_OK) return v;
  // A failed serial read leaves v.serial empty and does not touch connect, so the slot still shows
  // as a token with its DeviceId.
  char serial[9] = {};
  if (TK_GetSerial(v.deviceId, serial) == QK_OK) v.serial = serial;
  return v;
}

// The members depend on the state. An empty slot has only "slot" and "token"; a token without a
// connection has a null "device_id" plus the reason.
std::string SlotJson(int32_t slot, const SlotView &v) {
  tool_json::Object o;
  o.Number("slot", slot).Bool("token", v.token);
  if (!v.token) return o.Json();
  if (!v.problem.empty()) return o.Null("device_id").Text("problem", v.problem).Json();
  if (v.connect != QK_OK) {
    o.Null("device_id").Number("result", v.connect).Text("result_name", qk::ResultCodeName(v.connect));
    return o.Json();
  }
  o.Number("device_id", v.deviceId);
  if (v.serial.empty())
    o.Null("serial");
  else
    o.Text("serial", v.serial);
  return o.Json();
}

// Tests the states in the same order as SlotJson; a new state has to be added to both.
void PrintSlot(int32_t slot, const SlotView &v) {
  if (!v.token) {
    std::printf("slot %d: no token\n", static_cast<int>(slot));
  } else if (!v.problem.empty()) {
    std::printf("slot %d: token, its image cannot be read: %s\n", static_cast<int>(slot), v.problem.c_str());
  } else if (v.connect != QK_OK) {
    std::printf("slot %d: token, not answering (result %d %s)\n", static_cast<int>(slot), static_cast<int>(v.connect),
                qk::ResultCodeName(v.connect));
  } else {
    std::printf("slot %d: token, DeviceId 0x%08X, serial %s\n", static_cast<int>(slot), v.deviceId,
                v.serial.empty() ? "unreadable" : v.serial.c_str());
  }
}

}  // namespace

int RunList(const Args &args) {
  if (int exit = ReportVirtualProblem(args, -1)) return exit;
  if (!Json(args)) std::printf("vendor libraries: %s\n", VendorLibrariesText().c_str());
  // Read once before the loop, so that the four slots are judged from the same snapshot.
  const uint32_t occupied = OccupiedSlots();
  int32_t tokens = 0;
  bool unreadable = false;
  std::vector<std::string> slots;
  for (int32_t s = 0; s < kSlots; ++s) {
    const SlotView v = LookAt(s, occupied);
    // Includes tokens whose image is unreadable, since they occupy a reader too and must be
    // subtracted below.
    tokens += v.token ? 1 : 0;
    unreadable = unreadable || !v.problem.empty();
    if (Json(args))
      slots.push_back(SlotJson(s, v));
    else
      PrintSlot(s, v);
  }
  const int32_t readers = ReaderCount();
  // With 3 readers and 1 token, 2 are empty. If the tokens outnumber the readers the result is 0,
  // not a negative number; a negative reader count is an error code and is reported separately.
  const int32_t empty = readers >= tokens ? readers - tokens : 0;
  if (Json(args)) {
    tool_json::Object o;
    o.Json("slots", tool_json::Array(slots));
    if (readers < 0)
      o.Null("readers_without_token");
    else
      o.Number("readers_without_token", empty);
    std::vector<std::string> libraries;
    for (const VendorLibrary &lib : VendorLibraries()) {
      tool_json::Object l;
      l.Text("name", lib.name);
      if (lib.file.empty())
        l.Null("file");
      else
        l.Text("file", lib.file);
      libraries.push_back(l.Json());
    }
    tool_json::Object vendor;
    vendor.Bool("virtual_token", VirtualTokenPresent()).Json("libraries", tool_json::Array(libraries));
    if (VirtualTokenPresent()) vendor.Text("image_folder", VirtualImageFolder());
    tool_json::Print(o.Json("vendor", vendor.Json()));
  } else if (readers == kNoReaderLibrary) {
    std::printf("readers without a token: not known (the reader library qkreader.dll is not installed)\n");
  } else if (readers < 0) {
    std::printf("readers without a token: not known (the reader library gave no list)\n");
  } else {
    std::printf("readers without a token: %d\n", static_cast<int>(empty));
  }
  // Checked after the output is complete, so the readable slots are still listed although the exit
  // code reports a failure.
  if (unreadable) {
    std::fprintf(stderr, "%s: a token image cannot be read; %s\n", Prefix(args).c_str(), kVtokenCheckHint);
    return kExitInput;
  }
  return kExitOk;
}

int RunConnect(const Args &args) {
  tool_cli::ParsedNumber slot;
  // The bounds make sure that the value fits the narrower casts further down.
  if (!tool_cli::ParseNumber(args.positional[0], 0, kSlots - 1, &slot))
    return tool_cli::UsageError(args, "SLOT is 0 to 3, not '" + args.positional[0] + "'");
  uint32_t id = 0;
  const int32_t rc = TK_ConnectDev(static_cast<int32_t>(slot.value), &id);
  if (rc != QK_OK) {
    // Asked only once connecting has failed: a problem with the virtual token explains more than
    // the bare result code, which Report gives when there is no such problem.
    if (int exit = ReportVirtualProblem(args, static_cast<int>(slot.value))) return exit;
    return Report(args, rc);
  }
  if (Json(args))
    tool_json::Print(tool_json::Object().Number("slot", slot.value).Number("device_id", id));
  else
    std::printf("0x%08X\n", id);
  return kExitOk;
}

int RunSerial(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  char serial[9] = {};
  if (int32_t rc = TK_GetSerial(id, serial)) return Report(args, rc);
  if (Json(args))
    tool_json::Print(tool_json::Object().Number("device_id", id).Text("serial", serial));
  else
    std::printf("%s\n", serial);
  return kExitOk;
}

// The figure covers the application directory, as the text output says; free space is a separate
// command.
int RunSize(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  uint32_t size = 0;
  if (int32_t rc = TK_GetTotalSize(id, &size)) return Report(args, rc);
  if (Json(args))
    tool_json::Print(tool_json::Object().Number("device_id", id).Number("total_size", size));
  else
    std::printf("%u bytes in the application directory\n", size);
  return kExitOk;
}

int RunCheck(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  // The result code is the whole answer: a structure that does not match arrives as a nonzero code
  // and goes through Report like any other error.
  if (int32_t rc = TK_CheckStructure(id)) return Report(args, rc);
  std::printf("the token carries the expected file structure\n");
  return kExitOk;
}

}  // namespace qkey
