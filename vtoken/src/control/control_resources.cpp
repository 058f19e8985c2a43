// The control interface's counts of what the card has open in this process:
// card handles and reader lists.
#include "control/control_access.h"

using namespace vt;

int VT_API VtOpenHandleCount(void) {
  return WithCard([](Model &m) { return static_cast<int>(m.cards.Open()); });
}

int VT_API VtOpenReaderListCount(void) {
  return WithCard([](Model &m) { return static_cast<int>(m.lists.Open()); });
}
