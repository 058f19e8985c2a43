// The messages between the 64-bit DLL and qkbridge32.exe, the 32-bit
// program that carries each vendor call to the 32-bit vendor libraries: one
// request and one answer per call, each a fixed header and a payload whose
// fields and bounds the call's layout fixes (kLayouts in
// bridge_messages.cpp). Portable code: both ends use it, and the host build
// tests and fuzzes it.
//
// Every length is checked on both ends against the vendor interface's
// buffer sizes (qk_vendor.h): the bridge refuses a request that would let a
// vendor function read or write past what its interface gives it, and the
// library refuses an answer that carries more than the caller's buffer
// holds, as it refuses a hostile card's (the command fails; nothing is
// written past the buffer). Card handles and reader lists travel as opaque
// ids that the bridge hands out, never as pointers.
//
// Wire format, little-endian:
//   header   magic "QKB1" (4), protocol version (2), call (2), sequence (4),
//            payload length (4)
//   request  handle id (8), flags (4), status word in (4), five integer
//            arguments (4 each), data length (4), data
//   answer   result (4), status word (4), value (8: a handle or list id),
//            count (4), data length (4), data
#ifndef QK_PLATFORM_BRIDGE_MESSAGES_H
#define QK_PLATFORM_BRIDGE_MESSAGES_H

#include <cstddef>
#include <cstdint>

namespace qk::bridge {

constexpr uint32_t kMagic = 0x3142'4B51;  // "QKB1" as it lies in memory
constexpr uint16_t kProtocolVersion = 1;

enum class Call : uint16_t {
  kHello = 1,  // first on every channel: versions and process ids
  kTransmit,
  kReset,
  kOpen,
  kClose,
  kChangePin,
  kCreateFile,
  kGetFileInfo,
  kGetChallenge,
  kReadBinary,
  kSelectFile,
  kUpdateBinary,
  kVerifyPin,
  kGetDeviceInfo,
  kEraseDf,
  kGetSerial,
  kAuthenticate,
  kGetDeviceName,
  kGetReaderList,
  kDestroyReaderList,
};
constexpr uint16_t kLastCall = static_cast<uint16_t>(Call::kDestroyReaderList);

// The vendor interface's buffer sizes.
constexpr uint32_t kRecordBytes = 64;            // CosReset, CosGetDeviceInfo, CosGetSerial, CosGetFileInfo
constexpr uint32_t kTransmitCommandMax = 261;    // a whole short command: header, 255 data bytes, Le
constexpr uint32_t kTransmitResponseBytes = 112;  // what CosTransmit's response buffer is sure to hold
constexpr uint32_t kCreateFileBytes = 13;
constexpr uint32_t kTransferMax = 128;           // CosReadBinary and CosUpdateBinary, 1 to 128 bytes
constexpr uint32_t kSelectDataMax = 16;          // a FID, or a DF name
constexpr uint32_t kPinDataMax = 32;             // CosVerifyPin (6), CosChangePin (13)
constexpr uint32_t kChallengeMax = 64;
constexpr uint32_t kDeviceNameMax = 256;         // QK_GetDeviceName's capacity, zero byte included
constexpr uint32_t kDataMax = kTransmitCommandMax;

constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kRequestFixedBytes = 8 + 4 + 4 + 5 * 4 + 4;
constexpr uint32_t kAnswerFixedBytes = 4 + 4 + 8 + 4 + 4;
// The largest message of either kind.
constexpr uint32_t kMessageMax = kHeaderBytes + kRequestFixedBytes + kDataMax;
static_assert(kHeaderBytes + kAnswerFixedBytes + kDataMax <= kMessageMax, "answers fit the message room");

// Request flags.
constexpr uint32_t kInputAbsent = 1;  // the caller passed no data pointer (CosSelectFile of the master file)

// Hello: the client sends its process id in args[0] and the room for a
// file name in args[1]; the bridge answers with its own process id in
// value, in count which vendor libraries it holds, and in data the file its
// QK_CardCmd.dll came from.
constexpr int32_t kHasCardLibrary = 1;
constexpr int32_t kHasAuthoriser = 2;
constexpr int32_t kHasReaderLibrary = 4;
constexpr int32_t kCardLibraryIsVirtualToken = 8;  // it has the virtual token's control interface
constexpr uint32_t kFileNameMax = 256;

struct Request {
  Call call = Call::kHello;
  uint32_t sequence = 0;
  uint64_t handle = 0;  // a card handle id, or a reader list id
  uint32_t flags = 0;
  uint16_t statusWord = 0;  // the caller's status word before the call (CosChangePin reads it after)
  int32_t args[5] = {};
  uint32_t dataLength = 0;
  uint8_t data[kDataMax] = {};
};

struct Answer {
  Call call = Call::kHello;
  uint32_t sequence = 0;
  int32_t result = 0;
  uint16_t statusWord = 0;
  uint64_t value = 0;  // the id of a handle opened or a list taken; the bridge's pid for a hello
  int32_t count = 0;   // QK_GetReaderList's count; the hello's libraries
  uint32_t dataLength = 0;
  uint8_t data[kDataMax] = {};
};

// The bytes of the call's output that the answer carries back: 0 for a call
// without output. For a request that DecodeRequest accepted.
uint32_t AnswerDataLength(const Request &request);

// Encodings: the message's length in out, or 0 when the message breaks its
// call's layout (or out is too small), in which case nothing is sent.
size_t EncodeRequest(const Request &request, uint8_t *out, size_t capacity);
size_t EncodeAnswer(const Answer &answer, uint8_t *out, size_t capacity);

// The bridge's end: true with *request filled in only for a message that
// keeps its call's layout and bounds.
bool DecodeRequest(const uint8_t *message, size_t length, Request *request);

// The library's end: true with *answer filled in only for an answer to this
// request (its call and sequence) that keeps the call's layout, with no more
// data than the caller's buffer holds.
bool DecodeAnswer(const uint8_t *message, size_t length, const Request &request, Answer *answer);

}  // namespace qk::bridge

#endif
