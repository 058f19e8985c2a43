// Fault sweeps: one call, failed at each of its card commands in turn, in
// each of three ways (a status word, a negative result, the token pulled
// just before the command), each time on the same token state. After every
// fault the sweep checks the result code, that no card handle is open, and
// what the fault left behind: every item of the token as it was before the
// call or as the call leaves it when it completes (a write cut short may
// leave its own file mixed; a failed create may keep the data file it made
// as a deleted entry), a file store whose entries all have their data
// files, and a store in which a fresh file is made, written, read and
// deleted.
#ifndef QK_TESTS_FAULTS_FAULT_SWEEP_H
#define QK_TESTS_FAULTS_FAULT_SWEEP_H

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "faults/token_state.h"
#include "support/keydev_functions.h"
#include "vtoken_control.h"

namespace sweep {

// The token of every sweep, in slot 0.
constexpr uint32_t kSweepDeviceId = 0x5EE9F00D;
// Puts it, personalised with these PINs, in slot 0 of an emptied image
// folder, in a reader of this name; false when the virtual token refuses.
bool PlugSweepToken(const char *readerName, const char *userPin, const char *soPin);

enum class FaultKind { kStatusWord, kNegativeResult, kTokenPulled };
constexpr FaultKind kFaultKinds[] = {FaultKind::kStatusWord, FaultKind::kNegativeResult, FaultKind::kTokenPulled};
const char *FaultKindName(FaultKind kind);
// Arms the fault for the k-th counted command from now.
void Arm(FaultKind kind, uint32_t k);

// The counted commands of the call without faults, in order (index k - 1).
using Commands = std::vector<VtLogRecord>;
// The counted commands in the log.
Commands CountedCommands();

// The result a call gives when its k-th command fails.
using Expectation = std::function<int32_t(const Commands &commands, uint32_t k, FaultKind kind)>;

// The failure code after the token is found; 103 while it is looked up.
Expectation FailsWith(int32_t failureCode);
// The same, but a PIN operation does not judge its selection of the master
// file before the application directory (support/master_file_answer.h):
// failed there by a status word or a negative result right after the reset,
// the call succeeds (pulled, the next selection fails too).
Expectation FailsExceptIgnoredMasterFile(int32_t failureCode);
// For a call whose directory changes all lie in the first chunk of the
// image: a token pulled at the second or third data command of its last
// directory write leaves the change whole, and the call says so (0);
// elsewhere as expected.
Expectation UnlessTheChangeWasWhole(Expectation expected);
// True for a command of the slot scan that looks the token up.
bool InLookup(const Commands &commands, uint32_t k);

struct SweepCase {
  std::string name;
  const SavedImage *image;         // the token before the call
  std::function<void()> prepare;   // session values the call needs (may send commands)
  std::function<int32_t()> call;   // gives 0 without faults
  Expectation expect;
  std::set<std::string> mixed;     // items a fault may leave neither before nor after
  // The state a failure is meant to leave where it is not the one before
  // the call, from the states before and after it (null: none).
  std::function<TokenState(const TokenState &before, const TokenState &after)> kept = nullptr;
};

// Runs the sweep of one case through the library's functions f.
void RunSweep(const KeyDevFunctions &f, const SweepCase &c);

}  // namespace sweep

#endif
