// The export numbers of QK_CardCmd.dll and Pemoex.dll (qk_vendor.h).
#include "platform/vendor_binding_win32.h"

namespace qk {
namespace {

// Fn is deduced from the table member passed in, and GetProcAddress knows nothing of signatures,
// so each number must be paired with the member whose type fits that export.
template <typename Fn>
bool Bind(HMODULE module, WORD exportNumber, Fn *fn) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(exportNumber))));
  return *fn != nullptr;
}

}  // namespace

bool BindCardLibrary(HMODULE module, CardLibrary *card) {
  // The chain stops at the first missing export: without number 10, ChangePin is null and
  // CreateFile onwards stay as they were, so *card is complete only on true.
  return Bind(module, 1, &card->Transmit) && Bind(module, 2, &card->Reset) && Bind(module, 3, &card->Open) &&
         Bind(module, 4, &card->Close) && Bind(module, 10, &card->ChangePin) && Bind(module, 11, &card->CreateFile) &&
         Bind(module, 18, &card->GetFileInfo) && Bind(module, 19, &card->GetChallenge) &&
         Bind(module, 32, &card->ReadBinary) && Bind(module, 35, &card->SelectFile) &&
         Bind(module, 38, &card->UpdateBinary) && Bind(module, 39, &card->VerifyPin) &&
         Bind(module, 43, &card->GetDeviceInfo) && Bind(module, 45, &card->EraseDf) && Bind(module, 53, &card->GetSerial);
}

bool BindAuthoriser(HMODULE module, AuthoriserLibrary *authoriser) {
  // The pointer is valid only while module stays loaded.
  return Bind(module, 7, &authoriser->Authenticate);
}

}  // namespace qk
