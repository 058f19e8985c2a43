// The token's layout as this library reads and writes it: every FID, offset
// and capacity, in one place. Multi-byte FIDs travel high byte first; the
// byte order of each stored value is given beside it.
//
//   MF
//   +-- EF01        ApplicationListFile (sized)
//   +-- AD01, AD02  application directories
//       +-- EF01    ApplicationInfoFile (sized): PIN values, container records
//       +-- DF11 + 0x10 a + k   container directories
//       |   +-- EF01 ExchangeCertFile, EF02 SignatureCertFile (sized, DER)
//       +-- DDFA    the file store directory (in AD01 only)
//           +-- 0001          DirectoryFile (sized): the directory image
//           +-- EF01 + i      data file of DirectoryEntry i (sized)
//
// A sized file holds a 2-byte big-endian data length, then the data.
#ifndef QK_CARDCMD_TOKEN_LAYOUT_H
#define QK_CARDCMD_TOKEN_LAYOUT_H

#include <cstdint>

namespace qk {

// ---- Card records (the 64-byte answers of the card library) -----------------
// Device information: the DeviceId, little-endian.
constexpr int kDeviceIdOffset = 9;
// DF information of the current DF: total size and free space, big-endian.
constexpr int kDfTotalSizeOffset = 5;
constexpr int kDfFreeSpaceOffset = 13;
// The serial record: its first bytes are the serial number.
constexpr int kSerialNumberBytes = 4;

// ---- Applications -----------------------------------------------------------
constexpr int32_t kApplicationCount = 2;
constexpr uint16_t kFirstApplicationDf = 0xAD01;  // application a is 0xAD01 + a
inline uint16_t ApplicationFid(int32_t a) { return static_cast<uint16_t>(kFirstApplicationDf + a); }
// The application directory of the PINs and of the file store.
constexpr uint16_t kApplicationDf = kFirstApplicationDf;

// The ApplicationListFile, in the MF: application a is present when the
// 32-bit value at data offset 68 + 136 a is not zero.
constexpr uint16_t kApplicationListFile = 0xEF01;
constexpr int32_t kApplicationListCapacity = 340;  // data bytes read
constexpr int32_t kApplicationPresentOffset = 68;
constexpr int32_t kApplicationPresentStride = 136;

// The ApplicationInfoFile, in an application directory.
constexpr uint16_t kApplicationInfoFile = 0xEF01;
constexpr int32_t kApplicationInfoCapacity = 324;  // data bytes read
// The two 32-bit PIN values that TK_GetPinInfo passes on, little-endian.
constexpr int32_t kUserPinInfoOffset = 8;
constexpr int32_t kSoPinInfoOffset = 16;

// ---- Key containers ---------------------------------------------------------
// Container k of application a: its ContainerRecord at data offset
// 28 + 148 k of the ApplicationInfoFile, its directory 0xDF11 + 0x10 a + k.
constexpr int32_t kContainersPerApplication = 2;
constexpr int32_t kContainerRecordOffset = 28;
constexpr int32_t kContainerRecordSize = 148;
constexpr int32_t kExchangeFlagOffset = 4;    // in the record: 32-bit, non-zero = certificate present
constexpr int32_t kSignatureFlagOffset = 12;  // likewise
constexpr int32_t kContainerNameOffset = 20;  // the name's bytes, zero-padded
constexpr int32_t kContainerNameSize = 128;
constexpr uint16_t kFirstContainerDf = 0xDF11;
inline uint16_t ContainerFid(int32_t a, int32_t k) {
  return static_cast<uint16_t>(kFirstContainerDf + 0x10 * a + k);
}
constexpr uint16_t kExchangeCertFile = 0xEF01;
constexpr uint16_t kSignatureCertFile = 0xEF02;
constexpr int32_t kCertCapacity = 3000;  // bytes of one certificate

// ---- The file store -----------------------------------------------------------
// Its FIDs; the format of its files is the file store's own
// (filestore/directory_format.h).
constexpr uint16_t kStoreDf = 0xDDFA;        // in kApplicationDf
constexpr uint16_t kDirectoryFile = 0x0001;  // in kStoreDf
constexpr uint16_t kFirstDataFile = 0xEF01;  // the data file of DirectoryEntry i is 0xEF01 + i

}  // namespace qk

#endif
