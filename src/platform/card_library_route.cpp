// The card commands of the 64-bit DLL: the chosen vendor route's.
#include "platform/card_library.h"
#include "platform/vendor_route.h"

namespace qk {

const CardLibrary &Card() { return *ChosenVendorRoute().card; }

}  // namespace qk
