/*
 * Words what the library's space rule says about a token's file store. ReadStoreRoom,
 * CreateRefusal and FileHolds each take a fresh CreateRoom from the token, so an answer holds only
 * for the moment it was read. The judging itself is left to LargestCreate, JudgeCreate and
 * CreatedCapacity; the code here picks the sentence. A store that cannot be read gives known =
 * false, "" or -1 rather than a message.
 */
#include "store_room.h"

#include <cstdio>

#include "library_internals.h"

namespace qkey {

namespace {

std::string Number(uint32_t n) { return std::to_string(n); }

// Why a request the rule judged `fit` is refused; "" for one that fits.
std::string Why(qk::CreateFit fit, const qk::CreateRoom &room, uint32_t requested) {
  switch (fit) {
    case qk::CreateFit::kFits: return "";
    case qk::CreateFit::kTooLarge:
      // Uses only constants and the request, so this case works with a room that was not read from
      // the token.
      return Number(requested) + " bytes is more than " + Number(qk::kMaxRequestedSize) +
             ", the most a file of the store can be asked for (its data file, " + Number(qk::kDataFileOverhead) +
             " bytes more, has a 16-bit size)";
    case qk::CreateFit::kDirectoryFull:
      return "a new data file is needed, and none of the directory's " + Number(qk::kDirectoryEntries) +
             " entries is empty (deleted ones are reused only for files that fit them)";
    case qk::CreateFit::kNoRoom: {
      // Worked out again from the same room, so that the refusal can also tell which request would
      // succeed.
      const int32_t largest = qk::LargestCreate(room.image, room.storeFree);
      return "the store has no room for a new data file of " + Number(requested + qk::kDataFileOverhead) +
             " bytes (" + Number(room.storeFree) + " free); " +
             (largest < 0 ? std::string("no file fits now")
                          : "the largest file create accepts now is " + Number(static_cast<uint32_t>(largest)) +
                                " bytes");
    }
  }
  return "";
}

// What the free-space figure means depends on the store's state, so the caller can print this
// beside the number.
const char *Measure(qk::StoreState state) {
  switch (state) {
    case qk::StoreState::kAbsent: return "before the first create, the application directory's free space";
    case qk::StoreState::kDirectoryOnly: return "after an erase, the card's free space in the empty store";
    case qk::StoreState::kReady: return "the store directory's counter";
  }
  return "";
}

}  // namespace

StoreRoom ReadStoreRoom(uint32_t deviceId) {
  StoreRoom r;
  qk::CreateRoom room;
  // On failure the defaults stand: known stays false, and the other fields carry no answer.
  if (!qk::ReadCreateRoom(deviceId, &room).ok()) return r;
  r.known = true;
  r.measure = Measure(room.state);
  r.largest = qk::LargestCreate(room.image, room.storeFree);
  // Either largestHolds or none is filled, not both. When nothing fits, a request of 0 bytes is
  // judged to find the cause: if even that meets a full directory, entries are what is missing,
  // otherwise bytes.
  if (r.largest >= 0)
    r.largestHolds = qk::CreatedCapacity(room.image, room.storeFree, static_cast<uint32_t>(r.largest));
  else if (qk::JudgeCreate(room.image, room.storeFree, 0) == qk::CreateFit::kDirectoryFull)
    r.none = "none of the directory's " + Number(qk::kDirectoryEntries) + " entries is empty, and no deleted one is left";
  else
    r.none = "the store has " + Number(room.storeFree) + " bytes free, and the smallest new data file takes " +
             Number(qk::kDataFileOverhead) + "; no deleted file is left to reuse";
  return r;
}

std::string CreateRefusal(uint32_t deviceId, uint32_t requested) {
  qk::CreateRoom room{};
  // Tested before the token is read, since no state of the store could make such a size fit.
  if (requested > qk::kMaxRequestedSize) return Why(qk::CreateFit::kTooLarge, room, requested);
  // The caller cannot tell an unreadable store from a request that fits: both give "".
  if (!qk::ReadCreateRoom(deviceId, &room).ok()) return "";
  return Why(qk::JudgeCreate(room.image, room.storeFree, requested), room, requested);
}

int32_t FileHolds(uint32_t deviceId, uint16_t fileId) {
  qk::CreateRoom room;
  if (!qk::ReadCreateRoom(deviceId, &room).ok()) return -1;
  // A file the directory does not list as in use also gives -1, the same as an unreadable
  // directory.
  const int entry = qk::FindInUseEntry(room.image, fileId);
  return entry < 0 ? -1 : room.image.entries[entry].Capacity();
}

}  // namespace qkey
