// What happens when a process loads and unloads the library.
#include "frame/reader_change_watch.h"
#include "platform/library_entry.h"
#include "platform/reader_library.h"
#include "session/session_values.h"

namespace qk {

void LibraryAttach() { ReaderLibraryAttach(); }

void LibraryDetach() {
  ReaderLibraryDetach();
  EndReaderChangeWatchers();  // they end on finding the reader library absent
  ClearSessionValuesAtDetach();
}

}  // namespace qk
