// What happens when a process loads and unloads the library.
#include "frame/host_hooks.h"
#include "frame/reader_change_watch.h"
#include "frame/reader_library.h"
#include "frame/session_values.h"

namespace qk {

void LibraryAttach() { ReaderLibraryAttach(); }

void LibraryDetach() {
  ReaderLibraryDetach();
  EndReaderChangeWatchers();  // they end on finding the reader library absent
  ClearSessionValues();
}

}  // namespace qk
