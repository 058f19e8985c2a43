// QK_CardCmd.dll, bound through an import library that names its exports by
// number only (imports/QK_CardCmd.def), so the DLL works with any build of
// the vendor library that keeps the numbers.
#include "platform/card_library.h"
#include "platform/library_entry.h"

namespace qk {
namespace {

const CardLibrary kCardCmd = {
    &::CosTransmit,   &::CosReset,      &::CosOpen,        &::CosClose,        &::CosChangePin,
    &::CosCreateFile, &::CosGetFileInfo, &::CosGetChallenge, &::CosReadBinary, &::CosSelectFile,
    &::CosUpdateBinary, &::CosVerifyPin, &::CosGetDeviceInfo, &::CosEraseDf,   &::CosGetSerial,
};

}  // namespace

const CardLibrary &Card() { return kCardCmd; }

// The loader bound QK_CardCmd.dll and Pemoex.dll with the DLL and releases
// them with it.
void ReleaseVendorLibraries() {}

}  // namespace qk
