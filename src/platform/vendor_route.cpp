// The choice of the vendor route, once.
#include "platform/vendor_route.h"

#include <windows.h>

#include <atomic>

#include "platform/library_entry.h"

namespace qk {
namespace {

// The routes in the order they are tried; "none" when every one refuses.
bool (*const kRoutes[])(VendorRoute *) = {OpenInProcessRoute, OpenBridgeRoute};

VendorRoute g_opened;
std::atomic<const VendorRoute *> g_route{nullptr};
std::atomic<bool> g_released{false};

BOOL CALLBACK ChooseRoute(PINIT_ONCE, PVOID, PVOID *) {
  if (!g_released.load(std::memory_order_acquire)) {
    for (auto open : kRoutes) {
      if (open(&g_opened)) {
        g_route.store(&g_opened, std::memory_order_release);
        return TRUE;
      }
    }
  }
  g_route.store(&NoVendorLibraries(), std::memory_order_release);
  return TRUE;
}

}  // namespace

const VendorRoute &ChosenVendorRoute() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  InitOnceExecuteOnce(&once, ChooseRoute, nullptr, nullptr);
  return *g_route.load(std::memory_order_acquire);
}

// At detach (after LibraryDetach has marked the reader library absent and
// no call is in flight): a route chosen is closed, and a late call, say from
// another DLL's detach, finds no vendor libraries rather than choosing again.
// Nothing is waited for, so nothing can block under the loader lock.
void ReleaseVendorLibraries() {
  g_released.store(true, std::memory_order_release);
  const VendorRoute *route = g_route.exchange(&NoVendorLibraries(), std::memory_order_acq_rel);
  if (route != nullptr) route->Close();
}

}  // namespace qk
