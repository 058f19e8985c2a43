// How the 64-bit DLL reaches the vendor libraries (QK_CardCmd.dll,
// Pemoex.dll, qkreader.dll): along a route chosen once, by the first call
// that needs one of them, and kept until the process detaches the DLL. The
// choice never happens inside DllMain, where loading a library may deadlock
// on the loader lock.
//
// The routes, tried in this order:
//   in process   the vendor libraries of the process's own width, loaded by
//                the normal search (vendor_route_in_process.cpp)
//   bridge       the 32-bit vendor libraries, through qkbridge32.exe beside
//                this DLL, which carries each call to them
//                (vendor_route_bridge.cpp)
//   none         no vendor libraries: no slot ever holds a token, so every
//                call fails as it does without a token
//                (vendor_route_none.cpp)
// Another route is one more opening function in the list of
// vendor_route.cpp, before "none".
//
// The card-library, authoriser and reader-library seams of this build take
// their tables from the chosen route (card_library_route.cpp,
// authoriser_route.cpp, reader_library_route.cpp); nothing above them knows
// which route it is.
#ifndef QK_PLATFORM_VENDOR_ROUTE_H
#define QK_PLATFORM_VENDOR_ROUTE_H

#include "platform/authoriser.h"
#include "platform/card_library.h"

namespace qk {

struct VendorRoute {
  const CardLibrary *card;
  const AuthoriserLibrary *authoriser;
  // The route's reader library, opened with the route (so its presence is
  // decided at the same moment), or null without one; entry points by name.
  void *readerModule;
  void *(*ResolveReader)(void *module, const char *name);
  // Releases everything the route opened; the route is not used afterwards.
  void (*Close)();
  // "in process", "bridge" or "none", for a tool that says what it runs on.
  const char *name;
  // The bridge's: the file its QK_CardCmd.dll came from ("" when not
  // known), and whether that is the virtual token's. Other routes: "" and
  // false (a tool looks at the library in its own process).
  const char *bridgedCardLibrary = "";
  bool bridgedVirtualToken = false;
};

// The route in use: chosen by the first call, the same for every call after
// it. After ReleaseVendorLibraries (library_entry.h) it is "none".
const VendorRoute &ChosenVendorRoute();

// A route's opening: true with *route filled in, or false with nothing left
// loaded, so that the next route is tried.
bool OpenInProcessRoute(VendorRoute *route);
bool OpenBridgeRoute(VendorRoute *route);

// The route without vendor libraries.
const VendorRoute &NoVendorLibraries();

}  // namespace qk

#endif
