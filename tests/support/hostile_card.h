// The hostile token for the host build: the card library, PemoAuthenticate
// and the reader library, every answer taken from a tape (status words,
// results, returned lengths and records, file contents, device names,
// reader counts and lists). Any byte string is a valid tape. It stands in
// for the three vendor libraries (HostReplaceCardLibrary,
// HostReplaceAuthoriser, HostReplaceReaderLoader).
//
// Recording: the same stand-in forwards every call to the virtual token and
// writes its answers onto the tape, which then replays to the same answers.
//
// It also watches how the library uses it: a command on a handle that is not
// open, a buffer or count outside what the card library accepts, a reader
// list destroyed twice, is a violation (ReportViolation). What each export
// sent and received is kept for the caller's checks (TakeTraffic).
#ifndef QK_TESTS_SUPPORT_HOSTILE_CARD_H
#define QK_TESTS_SUPPORT_HOSTILE_CARD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/tape.h"

namespace hostile {

// A broken property of the library: the fuzz target aborts on it (a
// finding), a unit test fails.
using ViolationHandler = void (*)(const std::string &what);
void SetViolationHandler(ViolationHandler handler);  // null: print and abort
[[noreturn]] void DefaultViolation(const std::string &what);
void ReportViolation(const std::string &what);

// The device names the tape can name by number (up to kNameTableSize);
// others travel whole.
constexpr size_t kNameTableSize = 4;

// How the reader library looks when the library attaches.
enum class ReaderMode : uint8_t {
  kPresent = 0,
  kAbsent = 1,              // qkreader.dll does not load
  kMissingDeviceName = 2,   // it loads, but one entry point is missing
};

// Puts the hostile token in place of the vendor libraries, answering from
// (or recording onto) answers, and attaches the reader library as mode
// says. answers must outlive Uninstall.
void Install(fuzz_tape::Tape *answers, const std::vector<std::string> &deviceNames, ReaderMode mode);
// The virtual token and its reader library back.
void Uninstall();
// Detaches and attaches the reader library again, as mode says.
void ReattachReaderLibrary(ReaderMode mode);

// What the library sent and what the token served since the last call.
struct Traffic {
  int32_t commands = 0;      // card-library and PemoAuthenticate calls, CosOpen and CosClose included
  int32_t readerCalls = 0;   // reader-library calls
  std::string served;        // every byte the token wrote into the library's buffers
  std::vector<std::array<uint8_t, 4>> serials;  // the serial numbers it gave (CosGetSerial bytes 0 to 3)
  std::vector<std::string> sentData;  // data of selections, creations and writes
  std::vector<std::array<uint8_t, 6>> verifiedPins;  // what each VERIFY PIN carried
  std::vector<std::array<uint8_t, 13>> changedPins;  // what each CHANGE PIN carried
  std::vector<std::vector<uint8_t>> transmitted;     // the whole commands sent with CosTransmit
  std::vector<int32_t> readerCounts;  // the count the library holds after each listing
};
Traffic TakeTraffic();

// Card handles open and reader lists not yet destroyed.
int32_t OpenHandles();
int32_t LiveReaderLists();

}  // namespace hostile

#endif
