// A system without the reader library, for the next attach.
#include "platform/reader_library.h"
#include "support/stand_ins.h"

namespace stand_ins {
namespace {

void *Load() { return nullptr; }
void *Resolve(void *, const char *) { return nullptr; }
void Release(void *) {}

const qk::ReaderLibraryLoader kNoReaderLibrary = {Load, Resolve, Release};

}  // namespace

void SetReaderLibraryInstalled(bool installed) { qk::HostReplaceReaderLoader(installed ? nullptr : &kNoReaderLibrary); }

}  // namespace stand_ins
