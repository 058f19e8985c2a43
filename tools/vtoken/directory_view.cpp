/*
 * Turns the raw bytes of a directory file into a text table for a person. DescribeDirectory checks
 * the size before it touches a field, then reads the stored length, the counter and the fixed-size
 * entries in order, putting its lines through AppendLine onto the caller's string. CleanEmpty
 * picks the entries that are counted but may be left out, and StateText and ConditionText word
 * single bytes, giving the hex value where they have no name for one. Nothing here clears the
 * string, so earlier content stays in front.
 */
#include "directory_view.h"

#include <cstdarg>
#include <cstdio>

#include "vtoken_layout.h"

namespace vtool {

using namespace vt::layout;

namespace {

void AppendLine(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string &text, const char *format, ...) {
  // A longer line is cut to 255 characters by vsnprintf; the newline is added outside the buffer,
  // so a cut line still ends.
  char line[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  text += line;
  text += '\n';
}

uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// An empty entry as the store leaves it: zero apart from its own FID.
bool CleanEmpty(const uint8_t *e, size_t i) {
  // The FID is tied to the index: entry 3 must hold kFirstDataFile + 3, high byte first. With
  // another FID the entry is listed even though its state is empty.
  if (e[kEntryStateOffset] != kEntryEmpty || static_cast<size_t>(Be16(e + kEntryFidOffset)) != kFirstDataFile + i)
    return false;
  for (size_t b = 0; b < kDirectoryEntrySize; ++b)
    if ((b < kEntryFidOffset || b >= kEntryFidOffset + 2) && e[b] != 0) return false;
  return true;
}

}  // namespace

std::string StateText(uint8_t state) {
  switch (state) {
    case kEntryEmpty: return "empty";
    case kEntryInUse: return "in use";
    case kEntryDeleted: return "deleted";
    default: {
      char t[24];
      std::snprintf(t, sizeof t, "unknown 0x%02X", state);
      return t;
    }
  }
}

std::string ConditionText(uint8_t condition) {
  switch (condition) {
    case kAccessFree: return "free";
    case kAccessSoPin: return "SO PIN";
    case kAccessUserPin: return "user PIN";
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
  const unsigned stored = Be16(file);
  if (size < kSizeField + kDirectoryImageSize) {
    AppendLine(text, "not a directory file: %u bytes, the image needs %u", static_cast<unsigned>(size),
               static_cast<unsigned>(kSizeField + kDirectoryImageSize));
    return false;
  }
  const uint8_t *image = file + kSizeField;
  // A differing stored length is only reported: the offsets below are fixed, and the size check
  // above has already covered them.
  if (stored == kDirectoryImageSize)
    AppendLine(text, "stored length %u", stored);
  else
    AppendLine(text, "stored length %u (a directory image has %u)", stored, static_cast<unsigned>(kDirectoryImageSize));
  // The counter opens the image, 32 bits little-endian.
  const uint32_t counter = static_cast<uint32_t>(image[0]) | (static_cast<uint32_t>(image[1]) << 8) |
                           (static_cast<uint32_t>(image[2]) << 16) | (static_cast<uint32_t>(image[3]) << 24);
  AppendLine(text, "free-space counter %u", counter);
  AppendLine(text, "%-5s  %-13s  %-6s  %-4s  %5s  %-13s  %-13s  %s", "entry", "state", "FileId", "FID", "size",
             "read", "write", "delete");
  size_t empty = 0;
  for (size_t i = 0; i < kDirectoryEntries; ++i) {
    const uint8_t *e = image + kDirectoryEntriesOffset + kDirectoryEntrySize * i;
    if (CleanEmpty(e, i)) {
      ++empty;
      if (!all) continue;
    }
    // The bytes 34 12 give FileId 0x1234 here, while the FID and the size are read high byte
    // first.
    const unsigned fileId = e[kEntryFileIdOffset] | (e[kEntryFileIdOffset + 1] << 8);  // little-endian
    const unsigned fid = Be16(e + kEntryFidOffset);
    const unsigned entrySize = Be16(e + kEntrySizeOffset);
    AppendLine(text, "%5u  %-13s  0x%04X  %04X  %5u  %-13s  %-13s  %s", static_cast<unsigned>(i),
               StateText(e[kEntryStateOffset]).c_str(), fileId, fid, entrySize,
               ConditionText(e[kEntryReadOffset]).c_str(), ConditionText(e[kEntryWriteOffset]).c_str(),
               ConditionText(e[kEntryDeleteOffset]).c_str());
  }
  AppendLine(text, "%u of %u entries empty", static_cast<unsigned>(empty), static_cast<unsigned>(kDirectoryEntries));
  return true;
}

}  // namespace vtool
