// The vendor libraries bound by export number, as the 32-bit DLL's import
// libraries bind them: for the 64-bit DLL's in-process route and for
// qkbridge32.exe, which loads the 32-bit ones for the 64-bit DLL.
#ifndef QK_PLATFORM_VENDOR_BINDING_WIN32_H
#define QK_PLATFORM_VENDOR_BINDING_WIN32_H

#include <windows.h>
// windows.h names CreateFile as a macro; the card table's member keeps its
// own name.
#undef CreateFile

#include "platform/authoriser.h"
#include "platform/card_library.h"

namespace qk {

// True with every card command of QK_CardCmd.dll in *card; false when an
// export the library binds is missing.
bool BindCardLibrary(HMODULE module, CardLibrary *card);

// True with Pemoex.dll's export 7 in *authoriser.
bool BindAuthoriser(HMODULE module, AuthoriserLibrary *authoriser);

}  // namespace qk

#endif
