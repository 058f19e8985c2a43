// The control interface's calls on the user PIN and SO key records of a DF,
// read and written as they are kept (value, tries left, max tries).
#include <cstring>
#include <optional>

#include "control/control_access.h"

using namespace vt;

namespace {

template <size_t N>
void ToRecord(const std::optional<SecretRecord<N>> &from, VtSecretRecord &to) {
  std::memset(&to, 0, sizeof to);
  if (!from) return;
  std::memcpy(to.value, from->value.data(), N);
  to.triesLeft = from->triesLeft;
  to.maxTries = from->maxTries;
  to.present = 1;
}

template <size_t N>
int FromRecord(const VtSecretRecord &from, std::optional<SecretRecord<N>> &to) {
  if (!from.present) {
    to.reset();
    return VT_OK;
  }
  if (from.maxTries < 1 || from.maxTries > kMaxTries || from.triesLeft > from.maxTries) return VT_ERR_ARGUMENT;
  SecretRecord<N> r;
  std::memcpy(r.value.data(), from.value, N);
  r.triesLeft = from.triesLeft;
  r.maxTries = from.maxTries;
  to = r;
  return VT_OK;
}

}  // namespace

int VT_API VtGetUserPin(int slot, const char *dfPath, VtSecretRecord *record) {
  if (record == nullptr) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, false, [&](FileNode &df) {
    ToRecord(df.userPin, *record);
    return VT_OK;
  });
}

int VT_API VtSetUserPin(int slot, const char *dfPath, const VtSecretRecord *record) {
  if (record == nullptr) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, true, [&](FileNode &df) { return FromRecord(*record, df.userPin); });
}

int VT_API VtGetSoKey(int slot, const char *dfPath, VtSecretRecord *record) {
  if (record == nullptr) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, false, [&](FileNode &df) {
    ToRecord(df.soKey, *record);
    return VT_OK;
  });
}

int VT_API VtSetSoKey(int slot, const char *dfPath, const VtSecretRecord *record) {
  if (record == nullptr) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, true, [&](FileNode &df) { return FromRecord(*record, df.soKey); });
}
