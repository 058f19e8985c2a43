// What fits in a token's file store, as free and create tell it: what a
// create would meet now (read with the library's own code), judged by the
// store's space rule, the same that TK_CreateFile follows
// (filestore/space_rule.h): the largest file a create accepts, what a file
// really holds, and why a create is refused.
#ifndef QKEY_STORE_ROOM_H
#define QKEY_STORE_ROOM_H

#include <cstdint>
#include <string>

namespace qkey {

struct StoreRoom {
  bool known = false;        // the token's store could be read
  int32_t largest = -1;      // the largest request a create accepts now; -1 for none
  uint32_t largestHolds = 0; // the content a file of that request holds
  std::string none;          // why nothing fits, when largest is -1
  std::string measure;       // what TK_GetFreeSize reports in the store's state, in words
};

StoreRoom ReadStoreRoom(uint32_t deviceId);

// Why a create of `requested` bytes is refused, as the rule foretells it
// from what the store held before; "" when the rule foretold no refusal.
std::string CreateRefusal(uint32_t deviceId, uint32_t requested);

// The content the in-use file fileId holds (its data file less its 2-byte
// length), or -1 when the directory cannot be read.
int32_t FileHolds(uint32_t deviceId, uint16_t fileId);

}  // namespace qkey

#endif
