// The control interface's test hooks (vtoken_control.h, "Fault injection"
// and "Command log"): they reach only the hooks, never the card.
#include <cstring>
#include <string>

#include "hooks/test_hooks.h"
#include "platform/platform.h"
#include "vtoken_control.h"

using namespace vt;

// ---- Fault injection ----------------------------------------------------------

int VT_API VtFailCommand(uint32_t k, uint16_t sw) {
  HeldHooks hooks;
  return hooks.faults.Arm(FaultKind::kStatusWord, k, sw, 0) ? VT_OK : VT_ERR_ARGUMENT;
}

int VT_API VtFailCommandResult(uint32_t k, int32_t result) {
  if (result >= 0) return VT_ERR_ARGUMENT;
  HeldHooks hooks;
  return hooks.faults.Arm(FaultKind::kResult, k, 0, result) ? VT_OK : VT_ERR_ARGUMENT;
}

int VT_API VtPullCardAtCommand(uint32_t k) {
  HeldHooks hooks;
  return hooks.faults.Arm(FaultKind::kPullCard, k, 0, 0) ? VT_OK : VT_ERR_ARGUMENT;
}

int VT_API VtFailWrites(uint32_t kinds, uint32_t after) {
  if ((kinds & ~(VT_WRITES_IMAGE | VT_WRITES_JOURNAL)) != 0) return VT_ERR_ARGUMENT;
  uint32_t seam = 0;
  if (kinds & VT_WRITES_IMAGE) seam |= platform::kReplacedFiles;
  if (kinds & VT_WRITES_JOURNAL) seam |= platform::kMappedFiles;
  platform::FailWrites(seam, after);
  return VT_OK;
}

void VT_API VtRefuseAuthenticate(int on) {
  HeldHooks hooks;
  hooks.faults.refuseAuthenticate = on != 0;
}

void VT_API VtFailDeviceName(int on) {
  HeldHooks hooks;
  hooks.faults.failDeviceName = on != 0;
}

void VT_API VtClearFaults(void) {
  HeldHooks hooks;
  hooks.faults.Clear();
  platform::FailWrites(0, 0);
}

uint32_t VT_API VtCommandCount(void) {
  HeldHooks hooks;
  return hooks.faults.Count();
}

// ---- Command log ------------------------------------------------------------------

void VT_API VtLogClear(void) {
  HeldHooks hooks;
  hooks.log.Clear();
}

uint32_t VT_API VtLogCount(void) {
  HeldHooks hooks;
  return hooks.log.Count();
}

int VT_API VtLogGet(uint32_t index, VtLogRecord *record) {
  if (record == nullptr) return VT_ERR_ARGUMENT;
  HeldHooks hooks;
  return hooks.log.Get(index, *record) ? VT_OK : VT_ERR_NOT_FOUND;
}

int VT_API VtLogText(uint32_t index, char *text, uint32_t capacity) {
  if (text == nullptr || capacity == 0) return VT_ERR_ARGUMENT;
  VtLogRecord r;
  {
    HeldHooks hooks;
    if (!hooks.log.Get(index, r)) {
      text[0] = '\0';
      return VT_ERR_NOT_FOUND;
    }
  }
  std::string line = FormatRecord(r);
  size_t n = line.size() < capacity - 1 ? line.size() : capacity - 1;
  std::memcpy(text, line.data(), n);
  text[n] = '\0';
  return VT_OK;
}
