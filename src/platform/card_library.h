// The seam to the token's card-command library (QK_CardCmd.dll): every card
// command. Nothing above this seam knows which binding it has: the Win32 DLL
// imports the vendor library by export number (imports/QK_CardCmd.def), the
// host build links the virtual token's native library.
#ifndef QK_PLATFORM_CARD_LIBRARY_H
#define QK_PLATFORM_CARD_LIBRARY_H

#include "qk_vendor.h"

namespace qk {

struct CardLibrary {
  decltype(&::CosTransmit) Transmit;
  decltype(&::CosReset) Reset;
  decltype(&::CosOpen) Open;
  decltype(&::CosClose) Close;
  decltype(&::CosChangePin) ChangePin;
  decltype(&::CosCreateFile) CreateFile;
  decltype(&::CosGetFileInfo) GetFileInfo;
  decltype(&::CosGetChallenge) GetChallenge;
  decltype(&::CosReadBinary) ReadBinary;
  decltype(&::CosSelectFile) SelectFile;
  decltype(&::CosUpdateBinary) UpdateBinary;
  decltype(&::CosVerifyPin) VerifyPin;
  decltype(&::CosGetDeviceInfo) GetDeviceInfo;
  decltype(&::CosEraseDf) EraseDf;
  decltype(&::CosGetSerial) GetSerial;
};

// The binding in use.
const CardLibrary &Card();

#if !defined(_WIN32)
// Host build only: puts another card library in place (a scripted hostile
// card), or the virtual token back with null.
void HostReplaceCardLibrary(const CardLibrary *library);
#endif

}  // namespace qk

#endif
