// The channel between the 64-bit DLL and qkbridge32.exe: one unnamed
// section of shared memory that holds kSlots request/answer rooms, and per
// room two unnamed auto-reset events, one for each direction. The DLL makes
// them all, readable and writable by the current user only, and hands them
// to the bridge by inheritance (the handle values are those the section's
// header names); no other process can open them by a name.
//
// One call at a time per room: the client writes the request and its
// sequence number, the bridge answers in the same room with the same
// number. A waiting end spins a short while on the number (most answers and
// the next command of a call come within it), then sleeps on the room's
// event; the other end sets the event only when the waiter says it sleeps.
// A sleeping end also wakes when the other process ends, so nothing waits
// for a process that is gone.
//
// The layout is the same for both widths: fixed-size fields only, handles
// as 64-bit values (a handle value fits 32 bits in either process).
#ifndef QK_PLATFORM_BRIDGE_CHANNEL_WIN32_H
#define QK_PLATFORM_BRIDGE_CHANNEL_WIN32_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/bridge_messages.h"

namespace qk::bridge {

constexpr uint32_t kSlots = 32;  // calls carried at the same time (threads of the client)
constexpr uint32_t kRoomBytes = (kMessageMax + 63) / 64 * 64;

struct ChannelRoom {
  volatile LONG request;        // sequence number of the request in it
  volatile LONG answer;         // sequence number of the answer in it
  volatile LONG bridgeSleeps;   // 1 while the bridge sleeps on the request event
  volatile LONG clientSleeps;   // 1 while the client sleeps on the answer event
  uint32_t requestBytes;
  uint32_t answerBytes;
  uint8_t padding[40];
  uint8_t requestMessage[kRoomBytes];
  uint8_t answerMessage[kRoomBytes];
};
static_assert(offsetof(ChannelRoom, requestMessage) == 64, "a room's layout is the same for both widths");

struct ChannelShared {
  uint32_t magic;  // kMagic, written last by the client
  uint16_t version;
  uint16_t slots;
  uint32_t clientPid;
  volatile LONG shutdown;       // 1: the client has closed the channel
  uint64_t clientProcess;       // the bridge's handle of the client process (SYNCHRONIZE)
  uint64_t requestEvents[kSlots];
  uint64_t answerEvents[kSlots];
  uint8_t padding[64 - (24 + 16 * kSlots) % 64];
  ChannelRoom rooms[kSlots];
};
static_assert(offsetof(ChannelShared, rooms) % 64 == 0, "rooms start on a cache line");
static_assert(sizeof(ChannelShared) == offsetof(ChannelShared, rooms) + kSlots * sizeof(ChannelRoom),
              "the same size for both widths");

inline HANDLE HandleOf(uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); }
inline uint64_t ValueOf(HANDLE handle) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }

// Gives the waiting end its number: the sequence goes in (a full barrier
// after the message), and the event is set only when the waiter sleeps.
void Publish(volatile LONG *sequence, LONG value, volatile LONG *waiterSleeps, HANDLE event);

enum class Awaited { kChanged, kPeerGone, kTimedOut, kShutdown };

// Waits until *sequence is no longer `seen`: spinning spinMicroseconds,
// then sleeping on the event, for at most timeoutMs in all (INFINITE: no
// bound). Ends early when the peer process ends or, if shutdown is given,
// when it becomes 1.
Awaited Await(volatile LONG *sequence, LONG seen, volatile LONG *sleeps, HANDLE event, HANDLE peer,
              uint32_t spinMicroseconds, DWORD timeoutMs, volatile LONG *shutdown);

}  // namespace qk::bridge

#endif
