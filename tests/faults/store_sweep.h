// Fault sweeps of the calls that change the file store, on stores whose
// entries reach into each of the three chunks of the directory image (the
// counter and entries 0 to 11 in the first, 12 across the first two, 13 to 24
// in the second, 25 across the last two, 26 to 29 in the third). One call is
// failed at each of its card commands in each of the three ways, then, if it
// failed, retried once. The store is read through the virtual token, never
// through the library, and after the fault the sweep checks that
// - the counter is the starting counter less the sizes of the entries in use;
// - the result agrees with the store: 0 exactly when the change was made;
// - the directory is the one before the call, the one after it, or the one a
//   failed create keeps (its new data file recorded as deleted);
// - every other file, and every other item of the token, is unchanged;
// and after the retry that its result is the fault-free one, that the
// counter holds as above, and that TK_GetFreeSize and the contents of the
// files are those of the fault-free call.
//
// What the token's format leaves open is told apart and counted, not
// failed: a pulled token can leave a directory image whose first chunks are
// new and the rest old (nothing can write the old one back); a data file
// made just before a pull stays under an empty entry, so a retry that finds
// no other empty entry fails.
#ifndef QK_TESTS_FAULTS_STORE_SWEEP_H
#define QK_TESTS_FAULTS_STORE_SWEEP_H

#include <cstdint>
#include <functional>
#include <string>

#include "faults/fault_sweep.h"
#include "faults/token_state.h"
#include "support/keydev_functions.h"

namespace sweep {

constexpr char kStoreDf[] = "AD01/DDFA";
constexpr char kDirectoryItem[] = "EF AD01/DDFA/0001";

// The directory that a create failed after it made its data file keeps:
// before, with every entry that is empty there and in use after recorded as
// deleted with its size. Both are the DirectoryFile's items as hex.
std::string KeptDirectory(const std::string &before, const std::string &after);
// A token state with the directory a failed create keeps.
TokenState KeptAfterFailedCreate(const TokenState &before, const TokenState &after);

enum class StoreChange { kCreate, kDelete, kWrite };

struct StoreSweepCase {
  std::string name;
  const SavedImage *image;      // the token before the call
  uint32_t startCounter;        // the counter its DirectoryFile started with
  StoreChange change;
  uint16_t fileId;              // the file created, deleted or written
  std::function<int32_t()> call;  // gives 0 without faults
  int32_t failureCode;
};

// What a sweep saw, for the record.
struct StoreSweepFigures {
  int faults = 0;      // single faults
  int completed = 0;   // 0 all the same: the card held the whole change
  int failedClean = 0; // the failure code with the store as before (or as a failed create keeps it)
  int tornLeft = 0;    // a pulled token left a half-new directory image
  int orphaned = 0;    // a pulled token left a new data file under an empty entry
  int retriesRefused = 0;  // of those, the retries that found no other empty entry (123, as the store says)
  int drift = 0;       // counters off the entries, outside what a pull left torn
  int disagreeing = 0; // results that disagree with the store, retries that do not give the fault-free result
  StoreSweepFigures &operator+=(const StoreSweepFigures &other);
};
std::string FiguresText(const StoreSweepFigures &figures);

StoreSweepFigures RunStoreSweep(const KeyDevFunctions &f, const StoreSweepCase &c);

}  // namespace sweep

#endif
