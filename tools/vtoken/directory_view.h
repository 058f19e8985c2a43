// The file store's DirectoryFile decoded for people: a sized file holding
// the directory image, a free-space counter and the entries, laid out as
// vtoken_layout.h names them.
#ifndef VTOKEN_TOOL_DIRECTORY_VIEW_H
#define VTOKEN_TOOL_DIRECTORY_VIEW_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vtool {

// "empty", "in use", "deleted", else "unknown 0xNN".
std::string StateText(uint8_t state);
// "free", "SO PIN", "user PIN", else "invalid 0xNN".
std::string ConditionText(uint8_t condition);

// Appends the counter and one line per entry; unless `all`, clean empty
// entries (zero but for their own FID) are only counted. False, with the
// reason appended, when the file is too short to hold a directory image.
bool DescribeDirectory(const uint8_t *file, size_t size, std::string &text, bool all = false);

}  // namespace vtool

#endif
