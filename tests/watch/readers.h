// Plugging and pulling readers of the virtual token, as a person at the
// machine would, for the watch tests of both builds.
#ifndef QK_TESTS_WATCH_READERS_H
#define QK_TESTS_WATCH_READERS_H

#include <cstdint>

#include "vtoken_control.h"

namespace watch_test {

// A fresh image folder with the default token in slot 0, so that no token
// appears on its own during a test.
inline bool ResetReaders() { return VtResetFolder(1) == VT_OK && VtTokenPresent(0) == 1; }

// Readers without a token, on top of the tokens' own readers.
inline bool SetExtraReaders(int32_t count) { return VtSetExtraReaders(count) == VT_OK; }

// Listings of the readers (QK_GetReaderList calls) in the command log.
inline int32_t ReaderListings() {
  int32_t listings = 0;
  const uint32_t records = VtLogCount();
  for (uint32_t i = 0; i < records; ++i) {
    VtLogRecord record;
    if (VtLogGet(i, &record) == VT_OK && record.op == VT_OP_QK_GET_READER_LIST) ++listings;
  }
  return listings;
}

}  // namespace watch_test

#endif
