// qkbridge32.exe: the 32-bit program through which the 64-bit DLL reaches
// the 32-bit vendor libraries. The DLL starts it by its full path, one per
// client process, with the channel (bridge_channel_win32.h) as its only
// inherited handles and the section's handle value as its one argument. It
// loads QK_CardCmd.dll, Pemoex.dll and qkreader.dll by the normal search
// (its own folder first), carries each request to them, one serving thread
// per room, and ends when its client process ends or closes the channel.
//
// What it checks: the channel's header (magic, protocol version, rooms),
// that the client process handle it inherited is the process the header
// and the hello name, and every request against its call's layout
// (bridge_messages.h) before any vendor function sees it. Card handles and
// reader lists leave it only as ids of its own tables; an id it did not
// hand out, or has taken back, reaches no vendor function. A request that
// breaks the layout ends the bridge: the client's call fails as with a
// pulled token, and its next call starts a new bridge.
#include <windows.h>
// windows.h names CreateFile as a macro; the card table's member keeps its
// own name.
#undef CreateFile

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/bridge_channel_win32.h"
#include "platform/bridge_messages.h"
#include "platform/vendor_binding_win32.h"
#include "platform/reader_library.h"

namespace qk::bridge {
namespace {

// Exit codes, for whoever looks at a bridge that ended.
constexpr int kEnded = 0;           // the client ended or closed the channel
constexpr int kRefusedChannel = 2;  // no channel, or not one of this protocol
constexpr int kRefusedClient = 3;   // the client is not the process the channel names
constexpr int kBrokenRequest = 4;   // a request off its call's layout

constexpr uint32_t kSpinMicroseconds = 200;  // after an answer: the next command of a call comes within it

ChannelShared *g_channel = nullptr;
HANDLE g_client = nullptr;
HANDLE g_requestEvents[kSlots];
HANDLE g_answerEvents[kSlots];
HANDLE g_ended = nullptr;  // set by a serving thread that finds the channel closed or broken
LONG g_exitCode = kEnded;

CardLibrary g_card;
HMODULE g_cardModule = nullptr;
bool g_virtualToken = false;  // the card library is the virtual token's
AuthoriserLibrary g_authoriser;
bool g_hasCard = false;
bool g_hasAuthoriser = false;
GetDeviceNameFn g_getDeviceName = nullptr;
GetReaderListFn g_getReaderList = nullptr;
DestroyReaderListFn g_destroyReaderList = nullptr;

// Ids for the vendor's pointers: the entry's number in the low half, a
// count of its uses in the high half, so that an id taken back is not
// valid again at once.
class IdTable {
 public:
  IdTable() { InitializeCriticalSection(&lock_); }

  uint32_t Add(void *pointer) {
    EnterCriticalSection(&lock_);
    uint32_t id = 0;
    for (uint32_t i = 0; i < kEntries; ++i) {
      if (entries_[i].pointer == nullptr) {
        entries_[i].pointer = pointer;
        entries_[i].use = static_cast<uint16_t>(entries_[i].use + 1);
        id = static_cast<uint32_t>(entries_[i].use) << 16 | (i + 1);
        break;
      }
    }
    LeaveCriticalSection(&lock_);
    return id;
  }

  void *Find(uint64_t id) {
    EnterCriticalSection(&lock_);
    Entry *entry = EntryOf(id);
    void *pointer = entry != nullptr ? entry->pointer : nullptr;
    LeaveCriticalSection(&lock_);
    return pointer;
  }

  void *Take(uint64_t id) {
    EnterCriticalSection(&lock_);
    Entry *entry = EntryOf(id);
    void *pointer = nullptr;
    if (entry != nullptr) {
      pointer = entry->pointer;
      entry->pointer = nullptr;
    }
    LeaveCriticalSection(&lock_);
    return pointer;
  }

  // Takes back every pointer still out, for fn, at the end.
  template <typename Fn>
  void TakeAll(Fn fn) {
    EnterCriticalSection(&lock_);
    for (Entry &entry : entries_) {
      if (entry.pointer != nullptr) fn(entry.pointer);
      entry.pointer = nullptr;
    }
    LeaveCriticalSection(&lock_);
  }

 private:
  static constexpr uint32_t kEntries = 256;
  struct Entry {
    void *pointer = nullptr;
    uint16_t use = 0;
  };
  Entry *EntryOf(uint64_t id) {
    const uint64_t index = (id & 0xFFFF);
    if (id > 0xFFFF'FFFFu || index == 0 || index > kEntries) return nullptr;
    Entry &entry = entries_[index - 1];
    if (entry.pointer == nullptr || entry.use != (id >> 16)) return nullptr;
    return &entry;
  }
  CRITICAL_SECTION lock_;
  Entry entries_[kEntries];
};

IdTable g_cards;
IdTable g_lists;

void End(int code) {
  InterlockedCompareExchange(&g_exitCode, code, kEnded);
  SetEvent(g_ended);
}

// Runs one request on the vendor libraries. The answer's data is as long as
// the call's output, zero where the vendor function wrote nothing.
void Serve(const Request &r, Answer *a) {
  a->call = r.call;
  a->sequence = r.sequence;
  a->dataLength = AnswerDataLength(r);
  a->result = -1;
  uint16_t sw = r.statusWord;
  const uint8_t *input = (r.flags & kInputAbsent) != 0 ? nullptr : r.data;
  if (r.call == Call::kHello) {
    a->result = kProtocolVersion;
    a->value = GetCurrentProcessId();
    a->count = (g_hasCard ? kHasCardLibrary : 0) | (g_hasAuthoriser ? kHasAuthoriser : 0) |
               (g_getReaderList != nullptr ? kHasReaderLibrary : 0) | (g_virtualToken ? kCardLibraryIsVirtualToken : 0);
    // The file the card library came from, so that a tool can say which
    // one it runs on; empty without one.
    char *name = reinterpret_cast<char *>(a->data);
    const DWORD length = g_cardModule != nullptr ? GetModuleFileNameA(g_cardModule, name, a->dataLength) : 0;
    a->dataLength = length > 0 && length < a->dataLength ? length + 1 : 0;
    if (static_cast<DWORD>(r.args[0]) != g_channel->clientPid) {
      a->result = -1;  // the client checks the version: no answer it can take
      End(kRefusedClient);
    }
    return;
  }
  if (r.call == Call::kGetReaderList) {
    int32_t count = r.args[0];
    if (g_getReaderList != nullptr) {
      void *list = g_getReaderList(&count, r.args[1]);
      if (list != nullptr) {
        a->value = g_lists.Add(list);
        if (a->value == 0) g_destroyReaderList(list);
      }
    }
    a->count = count;
    a->result = 0;
    return;
  }
  if (r.call == Call::kDestroyReaderList) {
    void *list = g_lists.Take(r.handle);
    if (list != nullptr) g_destroyReaderList(list);
    a->result = list != nullptr ? 0 : -1;
    return;
  }
  if (!g_hasCard) return;
  if (r.call == Call::kOpen) {
    CardHandle h = g_card.Open(r.args[0]);
    if (h != nullptr) {
      a->value = g_cards.Add(h);
      if (a->value == 0) g_card.Close(h);  // no room for another id: as an empty slot
    }
    a->result = 0;
    return;
  }
  if (r.call == Call::kClose) {
    CardHandle h = g_cards.Take(r.handle);
    if (h != nullptr) a->result = g_card.Close(h);
    return;
  }
  CardHandle h = g_cards.Find(r.handle);
  if (h == nullptr) return;
  const int32_t *x = r.args;
  uint8_t *out = a->data;
  switch (r.call) {
    case Call::kTransmit: {
      // The vendor may use more of the response buffer than the 112 bytes
      // the caller is sure to have; it gets room, the caller 112 bytes.
      uint8_t response[2 * kDataMax] = {};
      a->result = g_card.Transmit(h, x[0], input, response, &sw);
      std::memcpy(out, response, kTransmitResponseBytes);
      break;
    }
    case Call::kReset: a->result = g_card.Reset(h, out); break;
    case Call::kChangePin: a->result = g_card.ChangePin(h, x[0], x[1], input, &sw); break;
    case Call::kCreateFile: a->result = g_card.CreateFile(h, x[0], x[1], input, &sw); break;
    case Call::kGetFileInfo: a->result = g_card.GetFileInfo(h, out, &sw); break;
    case Call::kGetChallenge: a->result = g_card.GetChallenge(h, x[0], out, &sw); break;
    case Call::kReadBinary: a->result = g_card.ReadBinary(h, x[0], x[1], x[2], x[3], x[4], out, &sw); break;
    case Call::kSelectFile: a->result = g_card.SelectFile(h, x[0], x[1], x[2], input, &sw); break;
    case Call::kUpdateBinary: a->result = g_card.UpdateBinary(h, x[0], x[1], x[2], x[3], input, &sw); break;
    case Call::kVerifyPin: a->result = g_card.VerifyPin(h, x[0], x[1], input, &sw); break;
    case Call::kGetDeviceInfo: a->result = g_card.GetDeviceInfo(h, out); break;
    case Call::kEraseDf: a->result = g_card.EraseDf(h, &sw); break;
    case Call::kGetSerial: a->result = g_card.GetSerial(h, out); break;
    case Call::kAuthenticate:
      a->result = g_hasAuthoriser ? g_authoriser.Authenticate(h) : -1;
      break;
    case Call::kGetDeviceName: {
      if (g_getDeviceName == nullptr) break;
      a->result = g_getDeviceName(h, reinterpret_cast<char *>(out), x[0]);
      // The text and its zero byte, within the capacity.
      const void *zero = std::memchr(out, 0, a->dataLength);
      if (zero != nullptr) a->dataLength = static_cast<uint32_t>(static_cast<const uint8_t *>(zero) - out) + 1;
      break;
    }
    default: break;
  }
  a->statusWord = sw;
}

DWORD WINAPI ServeRoom(void *parameter) {
  const uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parameter));
  ChannelRoom &room = g_channel->rooms[index];
  // The last request answered: the client may have written the first one
  // before this thread started.
  LONG seen = InterlockedCompareExchange(&room.answer, 0, 0);
  for (;;) {
    const Awaited woken = Await(&room.request, seen, &room.bridgeSleeps, g_requestEvents[index], g_client,
                                kSpinMicroseconds, INFINITE, &g_channel->shutdown);
    if (woken != Awaited::kChanged) {
      End(kEnded);
      return 0;
    }
    seen = InterlockedCompareExchange(&room.request, 0, 0);
    // The message is copied out of the shared room before it is read, so
    // that what is checked is what is served.
    uint8_t message[kRoomBytes];
    const uint32_t length = room.requestBytes;
    Request request;
    if (length > sizeof message) {
      End(kBrokenRequest);
      return 0;
    }
    std::memcpy(message, room.requestMessage, length);
    if (!DecodeRequest(message, length, &request) || request.sequence != static_cast<uint32_t>(seen)) {
      End(kBrokenRequest);
      return 0;
    }
    Answer answer;
    Serve(request, &answer);
    // A derived PIN or key the request carried stays nowhere here (the
    // client wipes the room).
    SecureZeroMemory(&request, sizeof request);
    const size_t answerLength = EncodeAnswer(answer, message, sizeof message);
    if (answerLength == 0) {
      End(kBrokenRequest);
      return 0;
    }
    std::memcpy(room.answerMessage, message, answerLength);
    room.answerBytes = static_cast<uint32_t>(answerLength);
    SecureZeroMemory(message, sizeof message);
    Publish(&room.answer, seen, &room.clientSleeps, g_answerEvents[index]);
  }
}

bool ParseHandle(const char *text, HANDLE *handle) {
  if (text == nullptr || *text == '\0') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 16);
  if (errno != 0 || *end != '\0' || value == 0 || value > 0xFFFF'FFFFull) return false;
  *handle = HandleOf(value);
  return true;
}

bool OpenChannel(const char *sectionText) {
  HANDLE section = nullptr;
  if (!ParseHandle(sectionText, &section)) return false;
  void *view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(ChannelShared));
  CloseHandle(section);  // the view keeps the section
  if (view == nullptr) return false;
  g_channel = static_cast<ChannelShared *>(view);
  if (g_channel->magic != kMagic || g_channel->version != kProtocolVersion || g_channel->slots != kSlots) return false;
  for (uint32_t i = 0; i < kSlots; ++i) {
    g_requestEvents[i] = HandleOf(g_channel->requestEvents[i]);
    g_answerEvents[i] = HandleOf(g_channel->answerEvents[i]);
    if (WaitForSingleObject(g_requestEvents[i], 0) == WAIT_FAILED ||
        WaitForSingleObject(g_answerEvents[i], 0) == WAIT_FAILED)
      return false;
  }
  return true;
}

void LoadVendorLibraries() {
  HMODULE card = LoadLibraryA("QK_CardCmd.dll");
  g_hasCard = card != nullptr && BindCardLibrary(card, &g_card);
  g_cardModule = card;
  g_virtualToken = card != nullptr && GetProcAddress(card, "VtSlotMask") != nullptr;
  HMODULE authoriser = LoadLibraryA("Pemoex.dll");
  g_hasAuthoriser = authoriser != nullptr && BindAuthoriser(authoriser, &g_authoriser);
  HMODULE reader = LoadLibraryA("qkreader.dll");
  if (reader == nullptr) return;
  auto getDeviceName = reinterpret_cast<GetDeviceNameFn>(
      reinterpret_cast<void *>(GetProcAddress(reader, "QK_GetDeviceName")));
  auto getReaderList = reinterpret_cast<GetReaderListFn>(
      reinterpret_cast<void *>(GetProcAddress(reader, "QK_GetReaderList")));
  auto destroyReaderList = reinterpret_cast<DestroyReaderListFn>(
      reinterpret_cast<void *>(GetProcAddress(reader, "QK_DestroyReaderList")));
  // All three or none, as the library takes the reader library.
  if (getDeviceName != nullptr && getReaderList != nullptr && destroyReaderList != nullptr) {
    g_getDeviceName = getDeviceName;
    g_getReaderList = getReaderList;
    g_destroyReaderList = destroyReaderList;
  }
}

int Run(int argc, char **argv) {
  if (argc != 2 || !OpenChannel(argv[1])) return kRefusedChannel;
  g_client = HandleOf(g_channel->clientProcess);
  const DWORD clientPid = GetProcessId(g_client);
  if (clientPid == 0 || clientPid != g_channel->clientPid) return kRefusedClient;
  g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_ended == nullptr) return kRefusedChannel;

  LoadVendorLibraries();
  for (uint32_t i = 0; i < kSlots; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, ServeRoom, reinterpret_cast<void *>(static_cast<uintptr_t>(i)), 0, nullptr);
    if (thread == nullptr) return kRefusedChannel;
    CloseHandle(thread);
  }
  const HANDLE ends[2] = {g_ended, g_client};
  WaitForMultipleObjects(2, ends, FALSE, INFINITE);
  // Handles a client left open (it ended in the middle of a call) are
  // closed, so that the token is free for the next program.
  if (g_hasCard) g_cards.TakeAll([](void *h) { g_card.Close(h); });
  if (g_destroyReaderList != nullptr) g_lists.TakeAll([](void *list) { g_destroyReaderList(list); });
  return static_cast<int>(InterlockedCompareExchange(&g_exitCode, 0, 0));
}

}  // namespace
}  // namespace qk::bridge

int main(int argc, char **argv) {
  // Serving threads may still be in a vendor call: the process ends without
  // waiting for them.
  ExitProcess(static_cast<UINT>(qk::bridge::Run(argc, argv)));
}
