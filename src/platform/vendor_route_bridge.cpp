// The 32-bit vendor libraries through qkbridge32.exe, for a 64-bit process
// that has no 64-bit ones: the route starts the bridge from this DLL's own
// folder and carries every vendor call over the channel
// (bridge_channel_win32.h) in the messages of bridge_messages.h.
//
// One bridge per process at a time. Calls from several threads go through
// rooms of their own, kSlots at once; a thread that finds every room taken
// waits for one. Each answer is waited for at most kAnswerTimeoutMs; a
// bridge that ends, gives no answer in that time, or gives one off its
// request's layout, fails the call in flight as a pulled token fails it (a
// negative result, no handle, no status word) and is ended and closed; a
// handle it gave is no use afterwards. The next call starts a new bridge.
#include <windows.h>
// windows.h names CreateFile as a macro; the card table's member keeps its
// own name.
#undef CreateFile

#include <cstring>

#include "platform/bridge_channel_win32.h"
#include "platform/bridge_messages.h"
#include "platform/reader_library.h"
#include "platform/vendor_route.h"

namespace qk {
namespace {

using namespace bridge;

constexpr wchar_t kBridgeProgram[] = L"qkbridge32.exe";
constexpr DWORD kStartTimeoutMs = 30000;   // a first process in a fresh session may take seconds
constexpr DWORD kAnswerTimeoutMs = 30000;  // far beyond any card command; then the bridge is taken as hung
constexpr uint32_t kSpinMicroseconds = 100;

struct BridgeProcess {
  HANDLE process = nullptr;
  DWORD pid = 0;
  HANDLE section = nullptr;
  ChannelShared *channel = nullptr;
  HANDLE requestEvents[kSlots] = {};
  HANDLE answerEvents[kSlots] = {};
  uint32_t generation = 0;
  int32_t libraries = 0;
  char cardLibrary[kFileNameMax] = {};  // the file of the bridge's QK_CardCmd.dll
  uint64_t freeRooms = (1ull << kSlots) - 1;
  uint32_t users = 0;             // calls that hold it, waiting for a room or in one
  volatile LONG broken = 0;       // 1: it failed a call; no call is given to it any more
};

SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_roomFreed = CONDITION_VARIABLE_INIT;
BridgeProcess *g_current = nullptr;  // under g_lock
uint32_t g_generations = 0;
bool g_closed = false;
volatile LONG g_sequence = 0;

bool Broken(BridgeProcess *bridge) { return InterlockedCompareExchange(&bridge->broken, 0, 0) != 0; }

void Destroy(BridgeProcess *bridge, bool end) {
  if (end && bridge->process != nullptr) {
    TerminateProcess(bridge->process, 1);
  } else if (bridge->channel != nullptr) {
    // Closed by its client: it ends on its own, at the shutdown flag.
    InterlockedExchange(&bridge->channel->shutdown, 1);
    for (HANDLE event : bridge->requestEvents) {
      if (event != nullptr) SetEvent(event);
    }
  }
  if (bridge->channel != nullptr) UnmapViewOfFile(bridge->channel);
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (bridge->requestEvents[i] != nullptr) CloseHandle(bridge->requestEvents[i]);
    if (bridge->answerEvents[i] != nullptr) CloseHandle(bridge->answerEvents[i]);
  }
  if (bridge->section != nullptr) CloseHandle(bridge->section);
  if (bridge->process != nullptr) CloseHandle(bridge->process);
  delete bridge;
}

// One request in one room; false when the bridge has failed it (ended, no
// answer in time, or one that does not fit the request), and then the
// bridge is marked broken.
bool RoundTrip(BridgeProcess *bridge, uint32_t index, Request &request, Answer *answer, DWORD timeoutMs) {
  request.sequence = static_cast<uint32_t>(InterlockedIncrement(&g_sequence));
  if (request.sequence == 0) request.sequence = static_cast<uint32_t>(InterlockedIncrement(&g_sequence));
  uint8_t message[kRoomBytes];
  const size_t length = EncodeRequest(request, message, sizeof message);
  if (length == 0) {  // the call's arguments break the vendor interface: never sent
    SecureZeroMemory(message, sizeof message);
    return false;
  }
  ChannelRoom &room = bridge->channel->rooms[index];
  std::memcpy(room.requestMessage, message, length);
  room.requestBytes = static_cast<uint32_t>(length);
  const LONG seen = InterlockedCompareExchange(&room.answer, 0, 0);
  Publish(&room.request, static_cast<LONG>(request.sequence), &room.bridgeSleeps, bridge->requestEvents[index]);
  const Awaited woken = Await(&room.answer, seen, &room.clientSleeps, bridge->answerEvents[index], bridge->process,
                              kSpinMicroseconds, timeoutMs, nullptr);
  bool answered = woken == Awaited::kChanged &&
                  InterlockedCompareExchange(&room.answer, 0, 0) == static_cast<LONG>(request.sequence);
  if (answered) {
    // Copied out of the shared room before it is read: the bridge is not
    // trusted to leave it alone.
    const uint32_t answerLength = room.answerBytes;
    answered = answerLength <= sizeof message;
    if (answered) {
      std::memcpy(message, room.answerMessage, answerLength);
      answered = DecodeAnswer(message, answerLength, request, answer);
    }
  }
  if (!answered) InterlockedExchange(&bridge->broken, 1);
  // The request may have carried a derived PIN or a key (CosVerifyPin,
  // CosChangePin, CosTransmit): no copy of it stays, in the room or here.
  if (request.dataLength != 0) SecureZeroMemory(room.requestMessage, length);
  SecureZeroMemory(message, sizeof message);
  return answered;
}

bool CurrentUserOnly(SECURITY_ATTRIBUTES *attributes, SECURITY_DESCRIPTOR *descriptor, void *aclRoom, DWORD aclBytes,
                     void *userRoom, DWORD userBytes) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD needed = 0;
  const bool known = GetTokenInformation(token, TokenUser, userRoom, userBytes, &needed) != 0;
  CloseHandle(token);
  if (!known) return false;
  PSID user = static_cast<TOKEN_USER *>(userRoom)->User.Sid;
  ACL *acl = static_cast<ACL *>(aclRoom);
  if (!InitializeAcl(acl, aclBytes, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
      !InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE))
    return false;
  *attributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  return true;
}

// The bridge's full path: beside this DLL.
bool BridgePath(wchar_t (&path)[MAX_PATH]) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&Destroy), &self))
    return false;
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  wchar_t *name = path + length;
  while (name > path && name[-1] != L'\\' && name[-1] != L'/') --name;
  const size_t room = static_cast<size_t>(MAX_PATH - (name - path));
  if (room <= wcslen(kBridgeProgram)) return false;
  wcscpy(name, kBridgeProgram);
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Starts the bridge with the channel's handles, and only those, inherited:
// copies made inheritable for it alone, closed once it has its own.
bool Launch(BridgeProcess *bridge, const wchar_t *path) {
  HANDLE inherited[2 * kSlots + 2] = {};
  size_t count = 0;
  auto share = [&](HANDLE handle, DWORD access, DWORD options) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access, TRUE, options)) return HANDLE{};
    inherited[count++] = copy;
    return copy;
  };
  ChannelShared *channel = bridge->channel;
  bool shared = share(GetCurrentProcess(), SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, 0) != nullptr;
  if (shared) channel->clientProcess = ValueOf(inherited[0]);
  for (uint32_t i = 0; shared && i < kSlots; ++i) {
    HANDLE request = share(bridge->requestEvents[i], 0, DUPLICATE_SAME_ACCESS);
    HANDLE answer = share(bridge->answerEvents[i], 0, DUPLICATE_SAME_ACCESS);
    shared = request != nullptr && answer != nullptr;
    channel->requestEvents[i] = ValueOf(request);
    channel->answerEvents[i] = ValueOf(answer);
  }
  HANDLE section = shared ? share(bridge->section, 0, DUPLICATE_SAME_ACCESS) : nullptr;
  channel->version = kProtocolVersion;
  channel->slots = kSlots;
  channel->clientPid = GetCurrentProcessId();
  channel->magic = kMagic;

  bool started = false;
  SIZE_T listBytes = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
  alignas(16) uint8_t listRoom[256];
  auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listRoom);
  if (section != nullptr && listBytes <= sizeof listRoom && InitializeProcThreadAttributeList(list, 1, 0, &listBytes)) {
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, count * sizeof(HANDLE),
                                  nullptr, nullptr)) {
      // "path" and the section's handle value in hexadecimal.
      wchar_t commandLine[MAX_PATH + 32];
      size_t at = 0;
      commandLine[at++] = L'"';
      for (const wchar_t *c = path; *c != L'\0'; ++c) commandLine[at++] = *c;
      commandLine[at++] = L'"';
      commandLine[at++] = L' ';
      wchar_t digits[17];
      size_t n = 0;
      for (uint64_t v = ValueOf(section); v != 0 || n == 0; v >>= 4) digits[n++] = L"0123456789abcdef"[v & 15];
      while (n > 0) commandLine[at++] = digits[--n];
      commandLine[at] = L'\0';
      STARTUPINFOEXW startup = {};
      startup.StartupInfo.cb = sizeof startup;
      startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;  // and none: the bridge has nothing to say
      startup.lpAttributeList = list;
      PROCESS_INFORMATION info = {};
      started = CreateProcessW(path, commandLine, nullptr, nullptr, TRUE,
                               EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup.StartupInfo, &info) != 0;
      if (started) {
        CloseHandle(info.hThread);
        bridge->process = info.hProcess;
        bridge->pid = info.dwProcessId;
      }
    }
    DeleteProcThreadAttributeList(list);
  }
  for (size_t i = 0; i < count; ++i) CloseHandle(inherited[i]);
  return started;
}

// A new bridge, greeted: its protocol and process id as expected, and the
// libraries it holds. Null when it cannot be started or does not answer.
BridgeProcess *Start() {
  wchar_t path[MAX_PATH];
  if (!BridgePath(path)) return nullptr;
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  alignas(8) uint8_t aclRoom[256];
  alignas(8) uint8_t userRoom[256];
  if (!CurrentUserOnly(&attributes, &descriptor, aclRoom, sizeof aclRoom, userRoom, sizeof userRoom)) return nullptr;

  auto *bridge = new BridgeProcess;
  bool made = true;
  bridge->section = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sizeof(ChannelShared),
                                       nullptr);
  if (bridge->section != nullptr) {
    bridge->channel = static_cast<ChannelShared *>(
        MapViewOfFile(bridge->section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(ChannelShared)));
  }
  made = bridge->channel != nullptr;
  for (uint32_t i = 0; made && i < kSlots; ++i) {
    bridge->requestEvents[i] = CreateEventW(&attributes, FALSE, FALSE, nullptr);
    bridge->answerEvents[i] = CreateEventW(&attributes, FALSE, FALSE, nullptr);
    made = bridge->requestEvents[i] != nullptr && bridge->answerEvents[i] != nullptr;
  }
  if (!made || !Launch(bridge, path)) {
    Destroy(bridge, false);
    return nullptr;
  }
  Request hello;
  hello.call = Call::kHello;
  hello.args[0] = static_cast<int32_t>(GetCurrentProcessId());
  hello.args[1] = static_cast<int32_t>(kFileNameMax);
  Answer answer;
  if (!RoundTrip(bridge, 0, hello, &answer, kStartTimeoutMs) || answer.result != kProtocolVersion ||
      answer.value != bridge->pid) {
    Destroy(bridge, true);
    return nullptr;
  }
  bridge->libraries = answer.count;
  // A text of the bridge's: kept only whole, with its zero byte.
  if (answer.dataLength != 0 && answer.data[answer.dataLength - 1] == 0) {
    std::memcpy(bridge->cardLibrary, answer.data, answer.dataLength);
  }
  bridge->generation = ++g_generations;
  if (bridge->generation == 0) bridge->generation = ++g_generations;
  return bridge;
}

// Under g_lock: a call lets go of a bridge; one no longer current is
// closed (ended first) when the last call lets go of it.
void LetGo(BridgeProcess *bridge) {
  --bridge->users;
  if (Broken(bridge) && g_current == bridge) g_current = nullptr;
  if (g_current != bridge && bridge->users == 0) Destroy(bridge, true);
}

// The room a thread keeps while it holds card handles: the vendor library
// may tie a handle to the thread that uses it (the virtual token lets the
// handles of one thread share the token, and makes another thread wait),
// so every command on a handle goes to the same serving thread of the
// bridge, from CosOpen to the last CosClose. A thread with no handle open
// takes any free room and gives it back after the call.
struct ThreadRoom {
  uint32_t generation = 0;  // of the bridge the room is in
  int32_t room = -1;
  uint32_t openHandles = 0;
};
thread_local ThreadRoom t_room;

enum class Holding { kNone, kOpens, kCloses };

// Carries one request to the current bridge (started if there is none),
// or, for a request about a handle or list (*generation not 0), to the
// bridge of that generation only. *generation says which bridge answered.
bool Carry(Request &request, Answer *answer, uint32_t *generation, Holding holding = Holding::kNone) {
  AcquireSRWLockExclusive(&g_lock);
  BridgeProcess *bridge = g_closed ? nullptr : g_current;
  // A call that names no handle begins the library's work on a token: a
  // bridge that ended since the last call is replaced before it, not
  // found dead in the middle of it. (A call on a handle finds out while it
  // waits for the answer.)
  if (bridge != nullptr && *generation == 0 && WaitForSingleObject(bridge->process, 0) != WAIT_TIMEOUT) {
    InterlockedExchange(&bridge->broken, 1);
  }
  if (bridge != nullptr && Broken(bridge)) {
    g_current = nullptr;
    if (bridge->users == 0) Destroy(bridge, true);
    bridge = nullptr;
  }
  if (*generation != 0 && (bridge == nullptr || bridge->generation != *generation)) {
    ReleaseSRWLockExclusive(&g_lock);
    return false;  // a handle of a bridge that is gone
  }
  if (bridge == nullptr && !g_closed) bridge = g_current = Start();
  if (bridge == nullptr) {
    ReleaseSRWLockExclusive(&g_lock);
    return false;
  }
  if (t_room.generation != bridge->generation) t_room = ThreadRoom{bridge->generation, -1, 0};
  ++bridge->users;
  if (t_room.room < 0) {
    while (bridge->freeRooms == 0 && !Broken(bridge)) SleepConditionVariableSRW(&g_roomFreed, &g_lock, INFINITE, 0);
  }
  if (Broken(bridge) || g_current != bridge) {
    LetGo(bridge);
    ReleaseSRWLockExclusive(&g_lock);
    WakeAllConditionVariable(&g_roomFreed);
    return false;
  }
  if (t_room.room < 0) {
    uint32_t index = 0;
    while ((bridge->freeRooms & (1ull << index)) == 0) ++index;
    bridge->freeRooms &= ~(1ull << index);
    t_room.room = static_cast<int32_t>(index);
  }
  const uint32_t index = static_cast<uint32_t>(t_room.room);
  ReleaseSRWLockExclusive(&g_lock);

  const bool answered = RoundTrip(bridge, index, request, answer, kAnswerTimeoutMs);

  AcquireSRWLockExclusive(&g_lock);
  if (holding == Holding::kOpens && answered && answer->value != 0) ++t_room.openHandles;
  if (holding == Holding::kCloses && t_room.openHandles > 0) --t_room.openHandles;
  if (t_room.openHandles == 0 || Broken(bridge)) {
    bridge->freeRooms |= 1ull << index;
    t_room = ThreadRoom{};
  }
  *generation = bridge->generation;
  LetGo(bridge);
  ReleaseSRWLockExclusive(&g_lock);
  WakeAllConditionVariable(&g_roomFreed);
  return answered;
}

// Card handles and reader lists as the library sees them: the bridge's id
// in the low half, the generation of the bridge that gave it in the high
// half. Never a pointer of either process.
void *Opaque(uint32_t generation, uint64_t id) {
  if (id == 0 || id > 0xFFFF'FFFFu) return nullptr;
  return reinterpret_cast<void *>(static_cast<uintptr_t>(generation) << 32 | static_cast<uintptr_t>(id));
}

Request About(Call call, void *handle, uint32_t *generation) {
  Request r;
  r.call = call;
  const uint64_t value = reinterpret_cast<uintptr_t>(handle);
  r.handle = value & 0xFFFF'FFFFu;
  *generation = static_cast<uint32_t>(value >> 32);
  return r;
}

bool WithData(Request &r, const uint8_t *data, int32_t length) {
  if (length < 0 || static_cast<uint32_t>(length) > kDataMax || (data == nullptr && length != 0)) return false;
  if (data == nullptr) r.flags |= kInputAbsent;
  r.dataLength = static_cast<uint32_t>(length);
  if (length != 0) std::memcpy(r.data, data, static_cast<size_t>(length));
  return true;
}

// A card call on a handle: the status word goes in as the caller set it
// and comes back as the card answered; output lands in out (its length is
// what the answer was checked against).
int32_t CardCall(Request &r, uint32_t generation, StatusWord *sw, uint8_t *out) {
  if (r.handle == 0 || generation == 0) return -1;
  if (sw != nullptr) r.statusWord = *sw;
  if (AnswerDataLength(r) != 0 && out == nullptr) return -1;
  Answer a;
  const bool answered = Carry(r, &a, &generation);
  SecureZeroMemory(r.data, r.dataLength);  // a PIN or key the command carried
  if (!answered) return -1;
  if (out != nullptr && a.dataLength != 0) std::memcpy(out, a.data, a.dataLength);
  if (sw != nullptr) *sw = a.statusWord;
  return a.result;
}

int32_t QK_VENDOR_API Transmit(CardHandle h, int32_t length, const uint8_t *command, uint8_t *response,
                               StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kTransmit, h, &g);
  r.args[0] = length;
  if (!WithData(r, command, length)) return -1;
  return CardCall(r, g, sw, response);
}

int32_t QK_VENDOR_API Reset(CardHandle h, uint8_t *answer) {
  uint32_t g;
  Request r = About(Call::kReset, h, &g);
  return CardCall(r, g, nullptr, answer);
}

CardHandle QK_VENDOR_API Open(int32_t slot) {
  Request r;
  r.call = Call::kOpen;
  r.args[0] = slot;
  Answer a;
  uint32_t generation = 0;
  if (!Carry(r, &a, &generation, Holding::kOpens)) return nullptr;
  return Opaque(generation, a.value);
}

int32_t QK_VENDOR_API Close(CardHandle h) {
  uint32_t g;
  Request r = About(Call::kClose, h, &g);
  if (r.handle == 0 || g == 0) return -1;
  Answer a;
  if (!Carry(r, &a, &g, Holding::kCloses)) return -1;
  return a.result;
}

int32_t QK_VENDOR_API ChangePin(CardHandle h, int32_t pinReference, int32_t length, const uint8_t *data,
                                StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kChangePin, h, &g);
  r.args[0] = pinReference;
  r.args[1] = length;
  if (!WithData(r, data, length)) return -1;
  return CardCall(r, g, sw, nullptr);
}

int32_t QK_VENDOR_API CreateFile(CardHandle h, int32_t kind, int32_t length, const uint8_t *data, StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kCreateFile, h, &g);
  r.args[0] = kind;
  r.args[1] = length;
  if (!WithData(r, data, length)) return -1;
  return CardCall(r, g, sw, nullptr);
}

int32_t QK_VENDOR_API GetFileInfo(CardHandle h, uint8_t *info, StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kGetFileInfo, h, &g);
  return CardCall(r, g, sw, info);
}

int32_t QK_VENDOR_API GetChallenge(CardHandle h, int32_t length, uint8_t *challenge, StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kGetChallenge, h, &g);
  r.args[0] = length;
  return CardCall(r, g, sw, challenge);
}

int32_t QK_VENDOR_API ReadBinary(CardHandle h, int32_t reserved1, int32_t offsetHigh, int32_t offsetLow,
                                 int32_t reserved2, int32_t count, uint8_t *buffer, StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kReadBinary, h, &g);
  const int32_t args[] = {reserved1, offsetHigh, offsetLow, reserved2, count};
  std::memcpy(r.args, args, sizeof args);
  return CardCall(r, g, sw, buffer);
}

int32_t QK_VENDOR_API SelectFile(CardHandle h, int32_t p1, int32_t p2, int32_t lc, const uint8_t *data,
                                 StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kSelectFile, h, &g);
  r.args[0] = p1;
  r.args[1] = p2;
  r.args[2] = lc;
  if (!WithData(r, data, lc)) return -1;
  return CardCall(r, g, sw, nullptr);
}

int32_t QK_VENDOR_API UpdateBinary(CardHandle h, int32_t reserved, int32_t offsetHigh, int32_t offsetLow,
                                   int32_t count, const uint8_t *data, StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kUpdateBinary, h, &g);
  const int32_t args[] = {reserved, offsetHigh, offsetLow, count};
  std::memcpy(r.args, args, sizeof args);
  if (!WithData(r, data, count)) return -1;
  return CardCall(r, g, sw, nullptr);
}

int32_t QK_VENDOR_API VerifyPin(CardHandle h, int32_t pinReference, int32_t length, const uint8_t *pin,
                                StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kVerifyPin, h, &g);
  r.args[0] = pinReference;
  r.args[1] = length;
  if (!WithData(r, pin, length)) return -1;
  return CardCall(r, g, sw, nullptr);
}

int32_t QK_VENDOR_API GetDeviceInfo(CardHandle h, uint8_t *info) {
  uint32_t g;
  Request r = About(Call::kGetDeviceInfo, h, &g);
  return CardCall(r, g, nullptr, info);
}

int32_t QK_VENDOR_API EraseDf(CardHandle h, StatusWord *sw) {
  uint32_t g;
  Request r = About(Call::kEraseDf, h, &g);
  return CardCall(r, g, sw, nullptr);
}

int32_t QK_VENDOR_API GetSerial(CardHandle h, uint8_t *serial) {
  uint32_t g;
  Request r = About(Call::kGetSerial, h, &g);
  return CardCall(r, g, nullptr, serial);
}

int32_t QK_VENDOR_API Authenticate(CardHandle h) {
  uint32_t g;
  Request r = About(Call::kAuthenticate, h, &g);
  return CardCall(r, g, nullptr, nullptr);
}

int32_t QK_VENDOR_API GetDeviceName(CardHandle h, char *name, int32_t capacity) {
  if (name == nullptr || capacity <= 0) return -1;
  uint32_t g;
  Request r = About(Call::kGetDeviceName, h, &g);
  // A larger buffer than the interface's is given the interface's size.
  r.args[0] = capacity < static_cast<int32_t>(kDeviceNameMax) ? capacity : static_cast<int32_t>(kDeviceNameMax);
  return CardCall(r, g, nullptr, reinterpret_cast<uint8_t *>(name));
}

void *QK_VENDOR_API GetReaderList(int32_t *readerCount, int32_t reserved) {
  Request r;
  r.call = Call::kGetReaderList;
  r.args[0] = readerCount != nullptr ? *readerCount : 0;
  r.args[1] = reserved;
  Answer a;
  uint32_t generation = 0;
  if (!Carry(r, &a, &generation)) return nullptr;  // the count as it was: no change seen
  if (readerCount != nullptr) *readerCount = a.count;
  return Opaque(generation, a.value);
}

void QK_VENDOR_API DestroyReaderList(void *list) {
  if (list == nullptr) return;
  uint32_t g;
  Request r = About(Call::kDestroyReaderList, list, &g);
  (void)CardCall(r, g, nullptr, nullptr);
}

const CardLibrary kBridgeCard = {Transmit,   Reset,      Open,         Close,     ChangePin,
                                 CreateFile, GetFileInfo, GetChallenge, ReadBinary, SelectFile,
                                 UpdateBinary, VerifyPin, GetDeviceInfo, EraseDf,  GetSerial};
const AuthoriserLibrary kBridgeAuthoriser = {Authenticate};

int g_readerModule;  // its address stands for the bridge's reader library
char g_firstCardLibrary[kFileNameMax];  // what the first bridge loaded, for the route's description

void *ResolveReader(void *, const char *name) {
  if (std::strcmp(name, "QK_GetDeviceName") == 0) return reinterpret_cast<void *>(&GetDeviceName);
  if (std::strcmp(name, "QK_GetReaderList") == 0) return reinterpret_cast<void *>(&GetReaderList);
  if (std::strcmp(name, "QK_DestroyReaderList") == 0) return reinterpret_cast<void *>(&DestroyReaderList);
  return nullptr;
}

// At detach, with no call in flight: the bridge is told to end and its
// handles closed, without waiting. A process that is ending may have lost
// a thread that held the lock: then nothing is touched, and the bridge ends
// with its client.
void CloseRoute() {
  if (!TryAcquireSRWLockExclusive(&g_lock)) return;
  g_closed = true;
  BridgeProcess *bridge = g_current;
  g_current = nullptr;
  if (bridge != nullptr && bridge->users == 0) Destroy(bridge, Broken(bridge));
  ReleaseSRWLockExclusive(&g_lock);
}

}  // namespace

bool OpenBridgeRoute(VendorRoute *route) {
  AcquireSRWLockExclusive(&g_lock);
  BridgeProcess *bridge = Start();
  const bool complete = bridge != nullptr && (bridge->libraries & kHasCardLibrary) != 0 &&
                        (bridge->libraries & kHasAuthoriser) != 0;
  void *reader = complete && (bridge->libraries & kHasReaderLibrary) != 0 ? &g_readerModule : nullptr;
  if (complete) {
    g_current = bridge;
    std::memcpy(g_firstCardLibrary, bridge->cardLibrary, sizeof g_firstCardLibrary);
  } else if (bridge != nullptr) {
    Destroy(bridge, false);
  }
  const bool virtualToken = complete && (bridge->libraries & kCardLibraryIsVirtualToken) != 0;
  ReleaseSRWLockExclusive(&g_lock);
  if (!complete) return false;
  *route = VendorRoute{&kBridgeCard, &kBridgeAuthoriser, reader, ResolveReader, CloseRoute, "bridge",
                       g_firstCardLibrary, virtualToken};
  return true;
}

}  // namespace qk
