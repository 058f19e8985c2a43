// The library and the virtual token each write the token's layout down on
// their own side (the card keeps its layout apart from the reader of it),
// under one set of names. Every name both sides define must have the same
// value on both: the constants are compared when this file compiles, the
// FIDs of every application and container when it runs.
#include <cstdio>

#include "cardcmd/token_layout.h"
#include "filestore/directory_format.h"
#include "vtoken_layout.h"

namespace {

// The two sides give their values different types (int, uint16_t, size_t,
// an enum); equal means the same number.
template <typename A, typename B>
constexpr bool Same(A a, B b) {
  return static_cast<long long>(a) == static_cast<long long>(b);
}

#define LAYOUT_NAME_AGREES(name) \
  static_assert(Same(qk::name, vt::layout::name), #name " differs between the library and the virtual token")

// The device-information record.
LAYOUT_NAME_AGREES(kDeviceIdOffset);
// Applications and their list.
LAYOUT_NAME_AGREES(kApplicationCount);
LAYOUT_NAME_AGREES(kFirstApplicationDf);
LAYOUT_NAME_AGREES(kApplicationListFile);
LAYOUT_NAME_AGREES(kApplicationListCapacity);
LAYOUT_NAME_AGREES(kApplicationPresentOffset);
LAYOUT_NAME_AGREES(kApplicationPresentStride);
// The ApplicationInfoFile and its container records.
LAYOUT_NAME_AGREES(kApplicationInfoFile);
LAYOUT_NAME_AGREES(kApplicationInfoCapacity);
LAYOUT_NAME_AGREES(kUserPinInfoOffset);
LAYOUT_NAME_AGREES(kSoPinInfoOffset);
LAYOUT_NAME_AGREES(kContainerRecordOffset);
LAYOUT_NAME_AGREES(kContainerRecordSize);
LAYOUT_NAME_AGREES(kExchangeFlagOffset);
LAYOUT_NAME_AGREES(kSignatureFlagOffset);
LAYOUT_NAME_AGREES(kContainerNameOffset);
// Key containers.
LAYOUT_NAME_AGREES(kContainersPerApplication);
LAYOUT_NAME_AGREES(kFirstContainerDf);
LAYOUT_NAME_AGREES(kExchangeCertFile);
LAYOUT_NAME_AGREES(kSignatureCertFile);
// Where the file store lies.
LAYOUT_NAME_AGREES(kStoreDf);
LAYOUT_NAME_AGREES(kDirectoryFile);
LAYOUT_NAME_AGREES(kFirstDataFile);
// The directory image and its entries.
LAYOUT_NAME_AGREES(kDirectoryImageSize);
LAYOUT_NAME_AGREES(kDirectoryEntriesOffset);
LAYOUT_NAME_AGREES(kDirectoryEntries);
LAYOUT_NAME_AGREES(kDirectoryEntrySize);
LAYOUT_NAME_AGREES(kEntryFileIdOffset);
LAYOUT_NAME_AGREES(kEntryFidOffset);
LAYOUT_NAME_AGREES(kEntrySizeOffset);
LAYOUT_NAME_AGREES(kEntryStateOffset);
LAYOUT_NAME_AGREES(kEntryReadOffset);
LAYOUT_NAME_AGREES(kEntryWriteOffset);
LAYOUT_NAME_AGREES(kEntryDeleteOffset);
LAYOUT_NAME_AGREES(kEntryEmpty);
LAYOUT_NAME_AGREES(kEntryInUse);
LAYOUT_NAME_AGREES(kEntryDeleted);
LAYOUT_NAME_AGREES(kAccessFree);
LAYOUT_NAME_AGREES(kAccessSoPin);
LAYOUT_NAME_AGREES(kAccessUserPin);

#undef LAYOUT_NAME_AGREES

}  // namespace

// The library computes its FIDs at run time (its functions are not
// constexpr), so they are compared here, for every application and
// container.
int main() {
  int differ = 0;
  for (int a = 0; a < vt::layout::kApplicationCount; ++a) {
    if (!Same(qk::ApplicationFid(a), vt::layout::ApplicationFid(a))) {
      std::fprintf(stderr, "ApplicationFid(%d): library %04X, virtual token %04X\n", a,
                   static_cast<unsigned>(qk::ApplicationFid(a)), static_cast<unsigned>(vt::layout::ApplicationFid(a)));
      ++differ;
    }
    for (int k = 0; k < vt::layout::kContainersPerApplication; ++k) {
      if (!Same(qk::ContainerFid(a, k), vt::layout::ContainerFid(a, k))) {
        std::fprintf(stderr, "ContainerFid(%d, %d): library %04X, virtual token %04X\n", a, k,
                     static_cast<unsigned>(qk::ContainerFid(a, k)),
                     static_cast<unsigned>(vt::layout::ContainerFid(a, k)));
        ++differ;
      }
    }
  }
  return differ == 0 ? 0 : 1;
}
