// What a fault may leave behind on a token, and a token put back as it was:
// every file of the token's tree with its content, every DF with its space,
// and every DF's PIN records, each one item.
#ifndef QK_TESTS_FAULTS_TOKEN_STATE_H
#define QK_TESTS_FAULTS_TOKEN_STATE_H

#include <map>
#include <set>
#include <string>

namespace sweep {

// Item name ("EF AD01/DDFA/0001", "DF AD01", "PINS AD01") to its text.
using TokenState = std::map<std::string, std::string>;

TokenState ReadTokenState(int slot = 0);
// The items of one DF ("AD01/DDFA") and all below it.
TokenState ReadDfState(const std::string &df, int slot = 0);

// The items of now that are neither as before nor as after a call that
// completed, one line each; "" when every item is one or the other. The
// items named in mixed may also hold something else (a write cut short);
// every item may also be as in kept (unless null), the state a failed call
// is meant to leave where that is not the one before it.
std::string UnexplainedItems(const TokenState &before, const TokenState &after, const TokenState &now,
                             const std::set<std::string> &mixed, const TokenState *kept = nullptr);

// The image file of the token in a slot, as the virtual token keeps it:
// saved once, put back between the runs of a sweep much faster than a
// token built again through the library.
class SavedImage {
 public:
  bool Save(int slot = 0);
  // The token in the slot again as it was saved, pulled or not.
  bool Restore() const;

 private:
  int slot_ = 0;
  std::string path_;
  std::string bytes_;
};

}  // namespace sweep

#endif
