// The virtual token, when it is the token behind the library: natively it
// is linked in; on Windows it is there when QK_CardCmd.dll exports its
// control functions (a real token's library does not). qkey asks it only
// what the library cannot tell: whether its image folder can be used.
#ifndef QKEY_VIRTUAL_TOKEN_H
#define QKEY_VIRTUAL_TOKEN_H

#include <string>

namespace qkey {

bool VirtualTokenPresent();

// "the virtual token's image folder DIR cannot be used: REASON", or "" when
// it can, or when there is no virtual token.
std::string VirtualFolderProblem();

}  // namespace qkey

#endif
