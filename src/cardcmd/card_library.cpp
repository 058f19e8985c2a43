// Both bindings take the addresses of the vendor entry points: in the Win32
// DLL they resolve through import libraries that name QK_CardCmd.dll and
// Pemoex.dll exports by number only (imports/*.def); in the host build they
// are the virtual token's native functions.
#include "cardcmd/card_library.h"

namespace qk {

namespace {
const CardLibrary kVendorLibrary = {
      &::CosTransmit,   &::CosReset,      &::CosOpen,       &::CosClose,
      &::CosChangePin,  &::CosCreateFile, &::CosGetFileInfo, &::CosGetChallenge,
      &::CosReadBinary, &::CosSelectFile, &::CosUpdateBinary, &::CosVerifyPin,
      &::CosGetDeviceInfo, &::CosEraseDf, &::CosGetSerial,  &::PemoAuthenticate,
};

#if !defined(_WIN32)
const CardLibrary *g_replacement = nullptr;
#endif
}  // namespace

const CardLibrary &Card() {
#if !defined(_WIN32)
  if (g_replacement != nullptr) return *g_replacement;
#endif
  return kVendorLibrary;
}

#if !defined(_WIN32)
void HostReplaceCardLibrary(const CardLibrary *library) { g_replacement = library; }
#endif

}  // namespace qk
