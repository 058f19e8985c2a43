// Sessions of exported calls against the hostile token (hostile_card.h),
// as a fuzz input or a seed describes them, with the properties every call
// must keep checked after it:
//   - its result is a code of the function's table; argument errors come
//     before any card traffic, and DeviceId 0 answers 103 without any;
//   - no output is written beyond its size, and each output holds what the
//     function promises on success and on failure;
//   - no card handle, reader list, registry key, store, certificate context
//     or system library is left open;
//   - the card sees no PIN text, and every VERIFY and CHANGE PIN carries the
//     derived value of a PIN text the caller gave; no PIN text of 4 bytes or
//     more appears in an output, the registry or the store unless the token
//     or the caller supplied those bytes themselves;
//   - a reader change watch calls back once, with the right direction, at
//     the first listing whose count differs, and only then.
//
// An input is two tapes (fuzz_tape::SplitInput): the calls (a Setup, then
// Calls until the tape ends) and the token's answers. The certificate store,
// the registry and the system libraries are the test stand-ins, filled by
// the Setup; the watcher runs on the caller's thread and sleeps no time.
#ifndef QK_TESTS_SUPPORT_HOSTILE_SESSION_H
#define QK_TESTS_SUPPORT_HOSTILE_SESSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/hostile_card.h"
#include "support/tape.h"

namespace hostile {

// What is in place before the first call.
struct Setup {
  ReaderMode readerMode = ReaderMode::kPresent;
  std::vector<std::string> deviceNames;  // the names the token's answers can point at
  uint32_t deviceIds[2] = {0, 0};        // the DeviceIds the calls can point at
  struct RegistryRecord {
    uint8_t key = 0;       // 0..3: the device record key of that device name, else path
    std::string path;
    std::string name;
    uint32_t type = 1;
    std::string data;
  };
  std::vector<RegistryRecord> registry;
  struct StoreCert {
    std::vector<uint8_t> der;
    uint8_t info = 7;        // bit 0 key-provider information, bit 1 its container name, bit 2 its provider name
    std::string container;   // bytes widened to UTF-16 units
    bool ourProvider = true; // the token's provider, else provider
    std::string provider;
  };
  std::vector<StoreCert> store;
  // Bits: 0 no Schannel.dll, 1 no wininet.dll, 2 no SslEmptyCacheA, 3 no
  // IncrementUrlCacheHeaderData, 4 the first answers false, 5 the second.
  uint8_t system = 0;
};

enum class Op : uint8_t {
  kConnectDev = 1, kDisconnectDev, kCreateFile, kWriteFile, kReadFile, kDeleteFile, kHasFileExist,
  kVerifyUserPin, kChangeUserPin, kReWriteUserPin, kVerifySOPin, kChangeSOPin, kGetSerial, kGetTotalSize,
  kGetFreeSize, kErase, kCheckStructure, kRegAllCertToIE, kRegCertToIE, kUnRegAllCertFromIE, kUnRegCertFromIE,
  kEnumDevice, kGetPinInfo, kWaiteForChange, kClearSecureState,
  // Not exports: what the platform does between calls.
  kReattachReader,  // the reader library detached and attached again (number 0: its mode)
  kRegistryFault,   // the stand-in registry fails calls (numbers 0: which, 1: nth, 2: count)
  kStoreFault,      // the stand-in store likewise
};
constexpr uint8_t kOpCount = static_cast<uint8_t>(Op::kStoreFault);

// One call: the op and whatever of the rest its arguments take.
struct Call {
  Op op = Op::kEnumDevice;
  uint8_t device = 0;        // 0, 1: deviceIds[device]; 2: 0; 3: 0xFFFFFFFF; else rawDevice
  uint32_t rawDevice = 0;
  uint32_t numbers[6] = {};  // FileId, conditions, size, slot, length, kind, sleeps: in argument order
  uint8_t nulls = 0;         // bit k: pointer argument k is null
  std::string texts[2];      // PIN texts, subject name
  std::vector<uint8_t> data; // the start of TK_WriteFile's data; the rest is a pattern
};

// Reads (replay) or writes (record) one Setup or Call on the tape.
void TransferSetup(fuzz_tape::Tape &tape, Setup &setup);
void TransferCall(fuzz_tape::Tape &tape, Call &call);

// Runs the session of an input: the fuzz target's body.
void RunInput(const uint8_t *data, size_t size);

// Runs a session against the virtual token and records its answers: the
// input that replays it. results receives each call's ResultCode.
std::vector<uint8_t> RecordSession(const Setup &setup, const std::vector<Call> &calls,
                                   std::vector<int32_t> *results);

// Replays an input and gives each call's ResultCode.
std::vector<int32_t> ReplayResults(const uint8_t *data, size_t size);

}  // namespace hostile

#endif
