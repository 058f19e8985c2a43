// The token's ISO 7816 file tree: DFs with a total size, transparent EFs of
// fixed size, and the secret records an application DF may hold.
#ifndef VTOKEN_FILE_TREE_H
#define VTOKEN_FILE_TREE_H

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vt {

constexpr uint16_t kReservedFid = 0xFFFF;
constexpr uint32_t kMaxFileSize = 0xFFFF;   // sizes travel as 16 bits
constexpr uint32_t kMaxDepth = 8;           // longest path; the MF is depth 0
constexpr uint32_t kMaxChildren = 255;      // per DF
constexpr uint32_t kMaxNodes = 1024;        // per token
constexpr uint8_t kMaxTries = 15;           // a 0x63Cx answer carries at most 15

// A PIN or key the card checks itself; tries left count down on wrong proofs.
template <size_t N>
struct SecretRecord {
  std::array<uint8_t, N> value{};
  uint8_t triesLeft = 0;
  uint8_t maxTries = 0;
  bool operator==(const SecretRecord &o) const {
    return value == o.value && triesLeft == o.triesLeft && maxTries == o.maxTries;
  }
};
using UserPinRecord = SecretRecord<6>;   // the derived user PIN
using SoKeyRecord = SecretRecord<16>;    // the SO key

struct FileNode {
  uint16_t fid = 0;
  bool isDf = false;
  uint32_t size = 0;                 // EF: declared size; DF: total size
  std::array<uint8_t, 9> attrs{};    // create data bytes 4 to 12, kept as given
  std::vector<uint8_t> content;      // EF: exactly size bytes
  std::vector<FileNode> children;    // DF
  std::optional<UserPinRecord> userPin;  // DF only
  std::optional<SoKeyRecord> soKey;      // DF only

  FileNode *Child(uint16_t childFid);
  const FileNode *Child(uint16_t childFid) const;
  // Space the children take: an EF its declared size, a DF its total size.
  uint32_t UsedSpace() const;
  uint32_t FreeSpace() const;
  bool operator==(const FileNode &o) const;
};

FileNode MakeDf(uint16_t fid, uint32_t totalSize);
FileNode MakeEf(uint16_t fid, uint32_t size);

// A DF or EF named by the FIDs from the master file down (empty = MF).
using FilePath = std::vector<uint16_t>;

FileNode *Resolve(FileNode &mf, const FilePath &path);
const FileNode *Resolve(const FileNode &mf, const FilePath &path);

// Number of nodes in the tree, the root included.
uint32_t CountNodes(const FileNode &node);

// Parses "AD01/DDFA/0001" (empty text = MF); false on any other form.
bool ParsePath(const char *text, FilePath &path);

enum class AddResult { kOk, kExists, kNoSpace, kReservedFid, kTooDeep, kTooMany };
// Whether a child may be added to the DF at path depth `depth`, keeping every
// bound the image format enforces; nothing is changed.
AddResult CheckChild(const FileNode &mf, const FileNode &df, uint32_t depth, const FileNode &child);
// Adds it, when CheckChild allows.
AddResult AddChild(FileNode &mf, FileNode &df, uint32_t depth, FileNode child);

}  // namespace vt

#endif
