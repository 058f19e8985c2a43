// The layout of a virtual token's contents, named once: what the default
// token holds and where (the device-information record, the master file,
// the application list, the application DFs with their info files and key
// containers), and where QK_KeyDev keeps its file store, which the vtoken
// tool shows. The card model's default content, its control calls and the
// tool all take these names from here (C++).
//
// A sized file holds a 2-byte big-endian length, then its data; the data
// offsets below count from after that length. 32-bit values are
// little-endian. README.md ("Default token", "Applications and key
// containers") describes the same layout in prose.
//
// The names are the library's (src/cardcmd/token_layout.h,
// src/filestore/directory_format.h), so that one field has one name on both
// sides; the values are written here apart from the library's, as the card
// keeps them, and tests/build/layout_names_agree.cpp checks that the two
// agree.
#ifndef VTOKEN_LAYOUT_H
#define VTOKEN_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vtoken_control.h"

namespace vt {
namespace layout {

// ---- The device-information record (CosGetDeviceInfo) ----------------------
constexpr size_t kDeviceInfoSize = 64;
constexpr size_t kDeviceMagicOffset = 0;    // "QKVT"
constexpr size_t kRecordVersionOffset = 4;
constexpr size_t kCosVersionOffset = 5;     // major, minor
constexpr size_t kDeviceIdOffset = 9;       // the DeviceId, 32 bits
constexpr size_t kInfoSerialOffset = 13;    // the 4 serial bytes
constexpr size_t kManufacturerOffset = 32;  // text, zero-padded
// The default token's DeviceId; `vtoken plug SLOT` adds the slot to it.
constexpr uint32_t kDefaultDeviceId = 0x20250001;

// ---- Files -------------------------------------------------------------------
constexpr uint16_t kMasterFileFid = 0x3F00;
constexpr uint32_t kMasterFileSize = 0xFFFF;
constexpr uint32_t kSizeField = 2;  // a sized file's length

// The ApplicationListFile in the MF: a 32-bit flag per application,
// non-zero = present.
constexpr uint16_t kApplicationListFile = 0xEF01;
constexpr uint32_t kApplicationListCapacity = 340;  // its data bytes
constexpr uint32_t kApplicationPresentOffset = 68;  // application a: 68 + 136 a
constexpr uint32_t kApplicationPresentStride = 136;

// Application a (0 or 1): the DF AD01 + a in the MF.
constexpr int kApplicationCount = VT_APP_COUNT;
constexpr uint16_t kFirstApplicationDf = 0xAD01;
constexpr uint32_t kApplicationSize = 0xF000;  // the default AD01, and the most any application gets

// The ApplicationInfoFile in each application DF: the retry limits, then
// the container table of one ContainerRecord per container.
constexpr uint16_t kApplicationInfoFile = 0xEF01;
constexpr uint32_t kApplicationInfoCapacity = 324;  // its data bytes
constexpr uint32_t kUserPinInfoOffset = 8;          // the user PIN's retry limit
constexpr uint32_t kSoPinInfoOffset = 16;           // the SO PIN's retry limit
constexpr uint32_t kContainerRecordOffset = 28;     // record k: 28 + 148 k
constexpr uint32_t kContainerRecordSize = 148;
constexpr uint32_t kExchangeFlagOffset = 4;    // in the record: 1 = the certificate file is there
constexpr uint32_t kSignatureFlagOffset = 12;  // likewise
constexpr uint32_t kContainerNameOffset = 20;  // NUL-terminated; empty = a free container

// Container k (0 or 1) of application a: the DF DF11 + 0x10 a + k in the
// application DF, holding each certificate as a sized file of DER bytes.
constexpr int kContainersPerApplication = VT_CONTAINER_COUNT;
constexpr uint16_t kFirstContainerDf = 0xDF11;
constexpr uint16_t kContainerFidStride = 0x10;  // from one application's containers to the next
constexpr uint16_t kExchangeCertFile = 0xEF01;
constexpr uint16_t kSignatureCertFile = 0xEF02;

constexpr uint16_t ApplicationFid(int app) { return static_cast<uint16_t>(kFirstApplicationDf + app); }
constexpr uint16_t ContainerFid(int app, int container) {
  return static_cast<uint16_t>(kFirstContainerDf + kContainerFidStride * app + container);
}

// ---- QK_KeyDev's file store (made by the library, never by the token) -------
// The store DF in AD01 holds the DirectoryFile, a sized file whose data is
// the directory image: the free-space counter (32 bits), then the entries.
// The data file of entry n is EF01 + n.
constexpr uint16_t kStoreDf = 0xDDFA;
constexpr uint16_t kDirectoryFile = 0x0001;
constexpr uint16_t kFirstDataFile = 0xEF01;
constexpr size_t kDirectoryImageSize = 304;
constexpr size_t kDirectoryEntriesOffset = 4;  // after the free-space counter
constexpr size_t kDirectoryEntries = 30;
constexpr size_t kDirectoryEntrySize = 10;
// Fields of a DirectoryEntry.
constexpr size_t kEntryFileIdOffset = 0;  // 16 bits, little-endian
constexpr size_t kEntryFidOffset = 2;     // big-endian
constexpr size_t kEntrySizeOffset = 4;    // big-endian
constexpr size_t kEntryStateOffset = 6;   // kEntryEmpty, kEntryInUse, kEntryDeleted
constexpr size_t kEntryReadOffset = 7;    // access conditions: kAccessFree, ...
constexpr size_t kEntryWriteOffset = 8;
constexpr size_t kEntryDeleteOffset = 9;
constexpr uint8_t kEntryEmpty = 0;
constexpr uint8_t kEntryInUse = 1;
constexpr uint8_t kEntryDeleted = 2;
constexpr uint8_t kAccessFree = 0;
constexpr uint8_t kAccessSoPin = 1;
constexpr uint8_t kAccessUserPin = 2;

// ---- Paths as the control interface names them --------------------------
inline std::string FidText(uint16_t fid) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(fid));
  return text;
}
// "AD01", "AD02".
inline std::string ApplicationPath(int app) { return FidText(ApplicationFid(app)); }
// "AD01/DDFA/0001".
inline std::string DirectoryFilePath() {
  return ApplicationPath(0) + "/" + FidText(kStoreDf) + "/" + FidText(kDirectoryFile);
}

}  // namespace layout
}  // namespace vt

#endif
