/*
 * Turns a virtual token into a map of named text items, compares such maps, and saves and restores
 * a token's image file. ReadTokenState and ReadDfState both end in the recursive ReadDf, which
 * hands one map and one buffer down the tree. UnexplainedItems works on finished maps and needs no
 * token. SavedImage::Restore relies on an earlier Save for its slot, path and bytes.
 */
#include "faults/token_state.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "support/hex.h"
#include "vtoken_control.h"

namespace sweep {
namespace {

// The root is the empty path, so its children get no leading slash: 0xAD01 under "" gives "AD01",
// and 0x0001 under "AD01/DDFA" gives "AD01/DDFA/0001".
std::string Child(const std::string &df, uint16_t fid) {
  char name[8];
  std::snprintf(name, sizeof name, "%04X", static_cast<unsigned>(fid));
  return df.empty() ? name : df + "/" + name;
}

std::string SecretText(int found, const VtSecretRecord &record) {
  if (found != VT_OK || record.present == 0) return "none";
  return qk_test::Hex(record.value, sizeof record.value) + " " + std::to_string(record.triesLeft) + "/" +
         std::to_string(record.maxTries);
}

// One read of each file: an EF's content lands in the buffer, a DF is told
// apart by the refusal (every control call takes the token's lock, which
// costs, under Wine in particular).
void ReadDf(int slot, const std::string &df, TokenState *state, std::vector<uint8_t> &buffer) {
  uint32_t total = 0, free = 0;
  VtDfSpace(slot, df.c_str(), &total, &free);
  (*state)["DF " + df] = std::to_string(total) + " " + std::to_string(free);
  VtSecretRecord user{}, so{};
  const int userFound = VtGetUserPin(slot, df.c_str(), &user);
  const int soFound = VtGetSoKey(slot, df.c_str(), &so);
  (*state)["PINS " + df] = SecretText(userFound, user) + ", " + SecretText(soFound, so);
  uint16_t fids[256];
  uint32_t count = 0;
  // A DF that cannot be listed keeps the two items entered above and gets none for its children.
  if (VtListDf(slot, df.c_str(), fids, 256, &count) != VT_OK) return;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string path = Child(df, fids[i]);
    uint32_t size = 0;
    int read = VtReadFile(slot, path.c_str(), buffer.data(), static_cast<uint32_t>(buffer.size()), &size);
    if (read == VT_ERR_KIND) {
      // The recursion may resize the shared buffer, so data() and size() are taken anew for each
      // read.
      ReadDf(slot, path, state, buffer);
      continue;
    }
    // The refused read has left the needed length in size; the buffer grows to it and stays that
    // large for the files that follow.
    if (read == VT_ERR_CAPACITY) {
      buffer.resize(size);
      read = VtReadFile(slot, path.c_str(), buffer.data(), size, &size);
    }
    (*state)["EF " + path] = read == VT_OK ? qk_test::Hex(buffer.data(), size) : std::string();
  }
}

}  // namespace

TokenState ReadTokenState(int slot) {
  TokenState state;
  if (VtTokenPresent(slot) != 1) {
    state["token"] = "absent";
    return state;
  }
  return ReadDfState("", slot);
}

TokenState ReadDfState(const std::string &df, int slot) {
  TokenState state;
  std::vector<uint8_t> buffer(0x10000);
  ReadDf(slot, df, &state, buffer);
  return state;
}

std::string UnexplainedItems(const TokenState &before, const TokenState &after, const TokenState &now,
                             const std::set<std::string> &mixed, const TokenState *kept) {
  // Names from all three states are joined, so an item that vanished or newly appeared is compared
  // too.
  std::set<std::string> names;
  for (const TokenState *state : {&before, &after, &now})
    for (const auto &item : *state) names.insert(item.first);
  // An empty file has the text "", so a missing item needs a text of its own that no hex content
  // can equal.
  auto text = [](const TokenState &state, const std::string &name) {
    const auto it = state.find(name);
    return it == state.end() ? std::string("(missing)") : it->second;
  };
  std::ostringstream lines;
  for (const std::string &name : names) {
    const std::string was = text(before, name), becomes = text(after, name), is = text(now, name);
    if (is == was || is == becomes || (kept != nullptr && is == text(*kept, name))) continue;
    // A mixed item may hold other content, but it must still exist.
    if (mixed.count(name) != 0 && is != "(missing)") continue;
    lines << name << ": " << is << "\n  before: " << was << "\n  after:  " << becomes << "\n";
  }
  return lines.str();
}

bool SavedImage::Save(int slot) {
  slot_ = slot;
  char path[1024] = {};
  if (VtImagePath(slot, 0, path, sizeof path) != VT_OK) return false;
  path_ = path;
  std::ifstream in(path_, std::ios::binary);
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that did not open has its fail bit set and eof clear, which gives false.
  return in.good() || in.eof();
}

bool SavedImage::Restore() const {
  // A token pulled by a fault is kept aside; back in its slot it is the
  // same token again, whose image is then written over.
  if (VtTokenPresent(slot_) == 0 && VtPlugBackToken(slot_, slot_) != VT_OK) return false;
  // Truncating drops the tail of an image that grew during the run.
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  return out.good();
}

}  // namespace sweep
