// A scripted hostile card for the host build: it answers every command as
// its script says, with file contents and records taken from arbitrary
// bytes. It stands in for the card library and the authoriser
// (HostReplaceCardLibrary, HostReplaceAuthoriser) so that the library's
// handling of whatever a token may send can be fuzzed.
#ifndef QK_TESTS_SUPPORT_HOSTILE_CARD_H
#define QK_TESTS_SUPPORT_HOSTILE_CARD_H

#include <cstddef>
#include <cstdint>


namespace hostile {

// Installs the hostile card and scripts it from data: status words of the
// selections, the device records and the content of every file the library
// reads. Any byte string is a valid script.
void Install(const uint8_t *data, size_t size);
void Uninstall();

// Runs every exported operation that reads from the token once against the
// current script.
void RunAllOperations();

}  // namespace hostile

#endif
