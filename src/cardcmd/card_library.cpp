// Both bindings take the addresses of the vendor entry points: in the Win32
// DLL they resolve through import libraries that name QK_CardCmd.dll and
// Pemoex.dll exports by number only (imports/*.def); in the host build they
// are the virtual token's native functions.
#include "cardcmd/card_library.h"

namespace qk {

const CardLibrary &Card() {
  static const CardLibrary library = {
      &::CosTransmit,   &::CosReset,      &::CosOpen,       &::CosClose,
      &::CosChangePin,  &::CosCreateFile, &::CosGetFileInfo, &::CosGetChallenge,
      &::CosReadBinary, &::CosSelectFile, &::CosUpdateBinary, &::CosVerifyPin,
      &::CosGetDeviceInfo, &::CosEraseDf, &::CosGetSerial,  &::PemoAuthenticate,
  };
  return library;
}

}  // namespace qk
