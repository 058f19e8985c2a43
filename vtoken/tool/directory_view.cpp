#include "directory_view.h"

#include <cstdarg>
#include <cstdio>

namespace vtool {

namespace {

constexpr size_t kSizeField = 2;

void AppendLine(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string &text, const char *format, ...) {
  char line[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  text += line;
  text += '\n';
}

// An empty entry as the store leaves it: zero apart from its own FID.
bool CleanEmpty(const uint8_t *e, size_t i) {
  if (e[6] != 0 || e[2] != 0xEF || e[3] != i + 1) return false;
  for (size_t b : {0, 1, 4, 5, 7, 8, 9})
    if (e[b] != 0) return false;
  return true;
}

}  // namespace

std::string StateText(uint8_t state) {
  switch (state) {
    case 0: return "empty";
    case 1: return "in use";
    case 2: return "deleted";
    default: {
      char t[24];
      std::snprintf(t, sizeof t, "unknown 0x%02X", state);
      return t;
    }
  }
}

std::string ConditionText(uint8_t condition) {
  switch (condition) {
    case 0: return "free";
    case 1: return "SO PIN";
    case 2: return "user PIN";
    default: {
      char t[24];
      std::snprintf(t, sizeof t, "invalid 0x%02X", condition);
      return t;
    }
  }
}

bool DescribeDirectory(const uint8_t *file, size_t size, std::string &text, bool all) {
  if (size < kSizeField) {
    AppendLine(text, "not a directory file: %u bytes, no room for the length", static_cast<unsigned>(size));
    return false;
  }
  const unsigned stored = (file[0] << 8) | file[1];
  if (size < kSizeField + kDirectoryImage) {
    AppendLine(text, "not a directory file: %u bytes, the image needs %u", static_cast<unsigned>(size),
               static_cast<unsigned>(kSizeField + kDirectoryImage));
    return false;
  }
  const uint8_t *image = file + kSizeField;
  AppendLine(text, "stored length %u%s", stored, stored == kDirectoryImage ? "" : " (a directory image has 304)");
  const uint32_t counter = static_cast<uint32_t>(image[0]) | (static_cast<uint32_t>(image[1]) << 8) |
                           (static_cast<uint32_t>(image[2]) << 16) | (static_cast<uint32_t>(image[3]) << 24);
  AppendLine(text, "free-space counter %u", counter);
  AppendLine(text, "%-5s  %-13s  %-6s  %-4s  %5s  %-13s  %-13s  %s", "entry", "state", "FileId", "FID", "size",
             "read", "write", "delete");
  size_t empty = 0;
  for (size_t i = 0; i < kDirectoryEntries; ++i) {
    const uint8_t *e = image + 4 + kDirectoryEntrySize * i;
    if (CleanEmpty(e, i)) {
      ++empty;
      if (!all) continue;
    }
    const unsigned fileId = e[0] | (e[1] << 8);  // little-endian
    const unsigned fid = (e[2] << 8) | e[3];
    const unsigned entrySize = (e[4] << 8) | e[5];  // big-endian
    AppendLine(text, "%5u  %-13s  0x%04X  %04X  %5u  %-13s  %-13s  %s", static_cast<unsigned>(i), StateText(e[6]).c_str(), fileId, fid,
               entrySize, ConditionText(e[7]).c_str(), ConditionText(e[8]).c_str(), ConditionText(e[9]).c_str());
  }
  AppendLine(text, "%u of %u entries empty", static_cast<unsigned>(empty), static_cast<unsigned>(kDirectoryEntries));
  return true;
}

}  // namespace vtool
