// The card commands of the host build: the virtual token's native library,
// linked in.
#include "platform/binding.h"
#include "platform/card_library.h"

namespace qk {
namespace {

const CardLibrary kVirtualToken = {
    &::CosTransmit,   &::CosReset,      &::CosOpen,        &::CosClose,        &::CosChangePin,
    &::CosCreateFile, &::CosGetFileInfo, &::CosGetChallenge, &::CosReadBinary, &::CosSelectFile,
    &::CosUpdateBinary, &::CosVerifyPin, &::CosGetDeviceInfo, &::CosEraseDf,   &::CosGetSerial,
};

HostBinding<CardLibrary> g_binding{kVirtualToken};

}  // namespace

const CardLibrary &Card() { return g_binding.get(); }

void HostReplaceCardLibrary(const CardLibrary *library) { g_binding.Replace(library); }

}  // namespace qk
