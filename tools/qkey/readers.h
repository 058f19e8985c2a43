// The readers and the slots that hold a token, as list and watch show them.
// The reader count comes from the reader library (qkreader.dll) through the
// library's own binding of it (platform/reader_library.h); the slots from
// TK_EnumDevice.
#ifndef QKEY_READERS_H
#define QKEY_READERS_H

#include <cstdint>

namespace qkey {

constexpr int32_t kNoReaderLibrary = -1;  // qkreader.dll is not installed
constexpr int32_t kNoReaderList = -2;     // it gave no list

// The number of readers the reader library reports, or one of the two above.
int32_t ReaderCount();

// Bit s set: a token in slot s.
uint32_t OccupiedSlots();

}  // namespace qkey

#endif
