// The seam to PemoAuthenticate (Pemoex.dll, export 7): the card's permission
// for this handle to create files in, or erase, the current DF. The Win32
// DLL imports it by export number (imports/Pemoex.def), the host build links
// the virtual token's native function.
#ifndef QK_PLATFORM_AUTHORISER_H
#define QK_PLATFORM_AUTHORISER_H

#include "qk_vendor.h"

namespace qk {

struct AuthoriserLibrary {
  decltype(&::PemoAuthenticate) Authenticate;  // 0: granted until the handle closes
};

// The binding in use.
const AuthoriserLibrary &Authoriser();

#if !defined(_WIN32)
// Host build only: puts another authoriser in place, or the virtual token's
// back with null.
void HostReplaceAuthoriser(const AuthoriserLibrary *library);
#endif

}  // namespace qk

#endif
