// The reader library of the 64-bit DLL: the chosen vendor route's, taken at
// the first call that asks for it (never at attach, inside DllMain). The
// route opened it, so its presence is decided with the card library's.
#include "platform/reader_library.h"
#include "platform/vendor_route.h"

namespace qk {
namespace {

void *Load() { return ChosenVendorRoute().readerModule; }

void *Resolve(void *module, const char *name) { return ChosenVendorRoute().ResolveReader(module, name); }

void Release(void *) {}  // the route's: released with it (ReleaseVendorLibraries)

const ReaderLibraryLoader kRouteReader = {Load, Resolve, Release, true};

}  // namespace

const ReaderLibraryLoader &ReaderLoader() { return kRouteReader; }

}  // namespace qk
