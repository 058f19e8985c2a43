// The vendor libraries behind the library, as qkey tells them: whether they
// are the virtual token's (natively it is linked in; on Windows it is there
// when QK_CardCmd.dll exports its control functions, which a real token's
// library does not) and where they came from, so that nobody takes the
// virtual token for a real one; and what the virtual token knows is wrong
// where the library sees only "no token": an image folder that cannot be
// used, a token image that cannot be read.
#ifndef QKEY_VIRTUAL_TOKEN_H
#define QKEY_VIRTUAL_TOKEN_H

#include <string>
#include <vector>

namespace qkey {

bool VirtualTokenPresent();

// "the virtual token's image folder DIR cannot be used: WHY ('vtoken check'
// ...)", in the virtual token's own words, or "" when it can or there is no
// virtual token.
std::string VirtualFolderProblem();

// What keeps the token image of slot from being read ("FILE: line 12: bad
// data line ..."), or "" when it reads, the slot holds none, or there is no
// virtual token.
std::string VirtualSlotProblem(int slot);

// The hint that goes with either.
extern const char kVtokenCheckHint[];

// The vendor libraries in a line: the virtual token's with its image folder,
// or each library with the file it came from.
std::string VendorLibrariesText();

struct VendorLibrary {
  std::string name;
  std::string file;  // "" when not loaded (natively: linked in)
};
std::vector<VendorLibrary> VendorLibraries();
std::string VirtualImageFolder();  // "" without the virtual token

}  // namespace qkey

#endif
