// PemoAuthenticate of the 64-bit DLL: the chosen vendor route's.
#include "platform/authoriser.h"
#include "platform/vendor_route.h"

namespace qk {

const AuthoriserLibrary &Authoriser() { return *ChosenVendorRoute().authoriser; }

}  // namespace qk
