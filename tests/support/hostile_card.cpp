#include "support/hostile_card.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/authoriser.h"
#include "platform/card_library.h"
#include "platform/reader_library.h"
#include "qk_vendor.h"

namespace hostile {
namespace {

using fuzz_tape::Tape;

ViolationHandler g_violation = nullptr;

struct State {
  Tape *tape = nullptr;
  std::vector<std::string> names;
  ReaderMode mode = ReaderMode::kPresent;
  std::set<CardHandle> open;
  std::set<void *> lists;
  Traffic traffic;
  size_t nextFake = 0;
} g;

bool Recording() { return g.tape->recording(); }

// Handles and lists of a replay: distinct addresses the library only
// compares and passes back.
char g_fakeObjects[4096];
void *NewFake(const std::set<void *> &live) {
  for (;;) {
    void *p = &g_fakeObjects[g.nextFake++ % sizeof g_fakeObjects];
    if (live.count(p) == 0) return p;
  }
}

void Expect(bool condition, const char *what) {
  if (!condition) ReportViolation(what);
}
void ExpectOpen(CardHandle h, const char *command) {
  if (g.open.count(h) == 0) ReportViolation(std::string(command) + " on a handle that is not open");
}

// ---- Answer fields -----------------------------------------------------------
// A card library result: 00 is 0, 01..7F are -1..-127, 80..FE are 1..127, FF
// four bytes follow.
void ResultField(int32_t &r) {
  uint8_t b = 0;
  if (Recording()) {
    b = r == 0 ? 0 : (r < 0 && r >= -0x7F) ? static_cast<uint8_t>(-r) : (r > 0 && r <= 0x7F) ? static_cast<uint8_t>(r + 0x7F) : 0xFF;
  }
  g.tape->Byte(b);
  if (b == 0xFF) {
    uint32_t raw = static_cast<uint32_t>(r);
    g.tape->Raw32(raw);
    r = static_cast<int32_t>(raw);
  } else if (!Recording()) {
    r = b == 0 ? 0 : b < 0x80 ? -static_cast<int32_t>(b) : b - 0x7F;
  }
}

// A status word: 00 is 9000, 40..4F are 63C0..63CF, FF two bytes follow,
// anything else one of the words the card library knows.
constexpr StatusWord kStatusWords[] = {0x6A82, 0x6983, 0x9303, 0x6A89, 0x6982, 0x6B00, 0x6700, 0x6F00,
                                       0x6A84, 0x6985, 0x6A88, 0x6A86, 0x6A80, 0x6986, 0x6D00, 0x6E00,
                                       0x0000, 0x9001, 0x6300, 0x63C0};
constexpr size_t kStatusWordCount = sizeof kStatusWords / sizeof kStatusWords[0];
void StatusField(StatusWord &sw) {
  uint8_t b = 0xFF;
  if (Recording()) {
    if (sw == 0x9000) {
      b = 0;
    } else if ((sw & 0xFFF0) == 0x63C0) {
      b = static_cast<uint8_t>(0x40 + (sw & 0x0F));
    } else {
      for (size_t i = 0; i < kStatusWordCount; ++i)
        if (kStatusWords[i] == sw) b = static_cast<uint8_t>(1 + i);
    }
  }
  g.tape->Byte(b);
  if (b == 0xFF) {
    g.tape->Raw16(sw);
  } else if (!Recording()) {
    sw = b == 0 ? 0x9000 : (b & 0xF0) == 0x40 ? static_cast<StatusWord>(0x63C0 + (b & 0x0F))
                                              : kStatusWords[(b - 1) % kStatusWordCount];
  }
}

// The end of a command with a status word. A result below 0 leaves the
// status word unread by the library; the replay puts 9000 there anyway, so
// that a library looking at it would take the failure for a success.
int32_t Complete(int32_t result, StatusWord *sw) {
  ResultField(result);
  StatusWord word = sw != nullptr ? *sw : 0;
  if (result >= 0) StatusField(word);
  if (!Recording() && sw != nullptr) *sw = result >= 0 ? word : 0x9000;
  return result;
}

void Served(const uint8_t *p, size_t n) { g.traffic.served.append(reinterpret_cast<const char *>(p), n); }

// A record of capacity bytes (device information, serial, DF information,
// reset answer): its length without the trailing zeros, then those bytes.
void RecordField(uint8_t *p, size_t capacity) {
  uint32_t n = static_cast<uint32_t>(capacity);
  if (Recording())
    while (n > 0 && p[n - 1] == 0) --n;
  g.tape->Number(n);
  if (n > capacity) n = static_cast<uint32_t>(capacity);
  g.tape->Bytes(p, n);
  if (!Recording()) std::memset(p + n, 0, capacity - n);
  Served(p, capacity);
}

std::string DataText(const uint8_t *p, int32_t n) {
  return p != nullptr && n > 0 ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(n)) : std::string();
}

// ---- The card library ----------------------------------------------------------
CardHandle QK_VENDOR_API Open(int32_t slot) {
  ++g.traffic.commands;
  CardHandle h = Recording() ? ::CosOpen(slot) : nullptr;
  bool present = h != nullptr;
  g.tape->Bool(present);
  if (!Recording()) {
    std::set<void *> live(g.open.begin(), g.open.end());
    h = present ? NewFake(live) : nullptr;
  }
  if (h != nullptr) {
    Expect(g.open.count(h) == 0, "CosOpen gave a handle that is open already");
    g.open.insert(h);
  }
  return h;
}

int32_t QK_VENDOR_API Close(CardHandle h) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosClose");
  g.open.erase(h);
  if (Recording()) ::CosClose(h);
  return 0;
}

// A command that answers with a 64-byte record and its result alone.
int32_t RecordCommand(const char *command, CardHandle h, uint8_t *record,
                      int32_t(QK_VENDOR_API *real)(CardHandle, uint8_t *)) {
  ++g.traffic.commands;
  ExpectOpen(h, command);
  if (record == nullptr) ReportViolation(std::string(command) + " without its 64-byte buffer");
  int32_t r = Recording() ? real(h, record) : 0;
  ResultField(r);
  if (record != nullptr) RecordField(record, 64);
  return r;
}

int32_t QK_VENDOR_API Reset(CardHandle h, uint8_t *answer) { return RecordCommand("CosReset", h, answer, &::CosReset); }

int32_t QK_VENDOR_API GetDeviceInfo(CardHandle h, uint8_t *info) {
  return RecordCommand("CosGetDeviceInfo", h, info, &::CosGetDeviceInfo);
}

int32_t QK_VENDOR_API GetSerial(CardHandle h, uint8_t *serial) {
  const int32_t r = RecordCommand("CosGetSerial", h, serial, &::CosGetSerial);
  if (serial != nullptr) g.traffic.serials.push_back({serial[0], serial[1], serial[2], serial[3]});
  return r;
}

int32_t QK_VENDOR_API SelectFile(CardHandle h, int32_t p1, int32_t p2, int32_t lc, const uint8_t *data,
                                 StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosSelectFile");
  Expect(sw != nullptr, "CosSelectFile without a status word");
  Expect(p2 == 0, "CosSelectFile with P2 other than 0");
  Expect((p1 == 0 && lc == 0) || ((p1 == 1 || p1 == 2) && lc == 2 && data != nullptr),
         "CosSelectFile with a P1 and Lc the card library does not take");
  g.traffic.sentData.push_back(DataText(data, lc));
  return Complete(Recording() ? ::CosSelectFile(h, p1, p2, lc, data, sw) : 0, sw);
}

int32_t QK_VENDOR_API GetFileInfo(CardHandle h, uint8_t *info, StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosGetFileInfo");
  Expect(info != nullptr && sw != nullptr, "CosGetFileInfo without a buffer or status word");
  const int32_t r = Complete(Recording() ? ::CosGetFileInfo(h, info, sw) : 0, sw);
  RecordField(info, 64);
  return r;
}

int32_t QK_VENDOR_API CreateFile(CardHandle h, int32_t kind, int32_t length, const uint8_t *data, StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosCreateFile");
  Expect(sw != nullptr && data != nullptr, "CosCreateFile without data or status word");
  Expect((kind == 2 || kind == 3) && length == 13, "CosCreateFile of another kind or length than 13");
  g.traffic.sentData.push_back(DataText(data, length));
  return Complete(Recording() ? ::CosCreateFile(h, kind, length, data, sw) : 0, sw);
}

int32_t QK_VENDOR_API EraseDf(CardHandle h, StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosEraseDf");
  Expect(sw != nullptr, "CosEraseDf without a status word");
  return Complete(Recording() ? ::CosEraseDf(h, sw) : 0, sw);
}

void ExpectTransfer(const char *command, int32_t offsetHigh, int32_t offsetLow, int32_t count, const void *buffer,
                    StatusWord *sw) {
  if (offsetHigh < 0 || offsetHigh > 255 || offsetLow < 0 || offsetLow > 255)
    ReportViolation(std::string(command) + " with an offset byte outside 0..255");
  if (count < 1 || count > 128) ReportViolation(std::string(command) + " of a count outside 1..128");
  if (buffer == nullptr || sw == nullptr) ReportViolation(std::string(command) + " without a buffer or status word");
}

int32_t QK_VENDOR_API ReadBinary(CardHandle h, int32_t reserved1, int32_t offsetHigh, int32_t offsetLow,
                                 int32_t reserved2, int32_t count, uint8_t *out, StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosReadBinary");
  Expect(reserved1 == 0 && reserved2 == 0, "CosReadBinary with reserved arguments other than 0");
  ExpectTransfer("CosReadBinary", offsetHigh, offsetLow, count, out, sw);
  const int32_t r = Complete(
      Recording() ? ::CosReadBinary(h, reserved1, offsetHigh, offsetLow, reserved2, count, out, sw) : 0, sw);
  // The token fills the count bytes it was given room for, whatever its
  // answer.
  const size_t n = count > 0 && count <= 128 ? static_cast<size_t>(count) : 0;
  g.tape->Bytes(out, n);
  Served(out, n);
  return r;
}

int32_t QK_VENDOR_API UpdateBinary(CardHandle h, int32_t reserved, int32_t offsetHigh, int32_t offsetLow,
                                   int32_t count, const uint8_t *data, StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosUpdateBinary");
  Expect(reserved == 0, "CosUpdateBinary with a reserved argument other than 0");
  ExpectTransfer("CosUpdateBinary", offsetHigh, offsetLow, count, data, sw);
  g.traffic.sentData.push_back(DataText(data, count > 128 ? 128 : count));
  return Complete(Recording() ? ::CosUpdateBinary(h, reserved, offsetHigh, offsetLow, count, data, sw) : 0, sw);
}

int32_t QK_VENDOR_API VerifyPin(CardHandle h, int32_t reference, int32_t length, const uint8_t *pin, StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosVerifyPin");
  Expect(reference == 0 && length == 6 && pin != nullptr && sw != nullptr,
         "CosVerifyPin other than reference 0 with 6 bytes");
  if (pin != nullptr && length == 6) {
    std::array<uint8_t, 6> carried;
    std::memcpy(carried.data(), pin, 6);
    g.traffic.verifiedPins.push_back(carried);
  }
  return Complete(Recording() ? ::CosVerifyPin(h, reference, length, pin, sw) : 0, sw);
}

int32_t QK_VENDOR_API ChangePin(CardHandle h, int32_t reference, int32_t length, const uint8_t *data, StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosChangePin");
  Expect(reference == 0 && length == 13 && data != nullptr && sw != nullptr,
         "CosChangePin other than reference 0 with 13 bytes");
  if (data != nullptr && length == 13) {
    std::array<uint8_t, 13> carried;
    std::memcpy(carried.data(), data, 13);
    g.traffic.changedPins.push_back(carried);
  }
  return Complete(Recording() ? ::CosChangePin(h, reference, length, data, sw) : 0, sw);
}

int32_t QK_VENDOR_API GetChallenge(CardHandle h, int32_t length, uint8_t *out, StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosGetChallenge");
  Expect(length == 4 && out != nullptr && sw != nullptr, "CosGetChallenge of another length than 4");
  const int32_t r = Complete(Recording() ? ::CosGetChallenge(h, length, out, sw) : 0, sw);
  if (out != nullptr && length == 4) {
    g.tape->Bytes(out, 4);
    Served(out, 4);
  }
  return r;
}

constexpr size_t kTransmitResponseRoom = 112;  // what the card library may write

int32_t QK_VENDOR_API Transmit(CardHandle h, int32_t length, const uint8_t *command, uint8_t *response,
                               StatusWord *sw) {
  ++g.traffic.commands;
  ExpectOpen(h, "CosTransmit");
  Expect((length == 15 || length == 28) && command != nullptr && response != nullptr && sw != nullptr,
         "CosTransmit of another length than 15 or 28");
  if (command != nullptr && length > 0 && length <= 64) g.traffic.transmitted.emplace_back(command, command + length);
  const int32_t r = Complete(Recording() ? ::CosTransmit(h, length, command, response, sw) : 0, sw);
  // Whatever the card library puts in the response buffer; the virtual
  // token writes nothing there.
  std::vector<uint8_t> answer;
  g.tape->Blob(answer, kTransmitResponseRoom);
  if (!Recording() && response != nullptr && !answer.empty()) {
    std::memcpy(response, answer.data(), answer.size());
    Served(answer.data(), answer.size());
  }
  return r;
}

int32_t QK_VENDOR_API Authenticate(CardHandle h) {
  ++g.traffic.commands;
  ExpectOpen(h, "PemoAuthenticate");
  int32_t r = Recording() ? ::PemoAuthenticate(h) : 0;
  ResultField(r);
  return r;
}

const qk::CardLibrary kHostileLibrary = {Transmit,     Reset,      Open,         Close,      ChangePin,
                                         CreateFile,   GetFileInfo, GetChallenge, ReadBinary, SelectFile,
                                         UpdateBinary, VerifyPin,  GetDeviceInfo, EraseDf,   GetSerial};
const qk::AuthoriserLibrary kHostileAuthoriser = {Authenticate};

// ---- The reader library --------------------------------------------------------
constexpr int32_t kDeviceNameRoom = 256;  // what the library passes

int32_t QK_VENDOR_API GetDeviceName(CardHandle h, char *name, int32_t capacity) {
  ++g.traffic.readerCalls;
  ExpectOpen(h, "QK_GetDeviceName");
  Expect(name != nullptr && capacity == kDeviceNameRoom, "QK_GetDeviceName without its 256-byte buffer");
  // The status: 00 is 9000, FF four bytes follow, else a refusal.
  int32_t status = Recording() ? ::QK_GetDeviceName(h, name, capacity) : 0x9000;
  uint8_t b = Recording() ? (status == 0x9000 ? 0 : 0xFF) : 0;
  g.tape->Byte(b);
  if (b == 0xFF) {
    uint32_t raw = static_cast<uint32_t>(status);
    g.tape->Raw32(raw);
    status = static_cast<int32_t>(raw);
  } else if (!Recording()) {
    status = b == 0 ? 0x9000 : kStatusWords[b % kStatusWordCount];
  }
  if (name == nullptr || capacity != kDeviceNameRoom) return status;
  // The name: a number of the table, or FF and the bytes written, cut to
  // the buffer; a name that fills it has no terminating zero.
  uint8_t which = 0xFF;
  std::vector<uint8_t> text;
  if (Recording()) {
    const std::string written(name, strnlen(name, static_cast<size_t>(capacity)));
    for (size_t i = 0; i < g.names.size(); ++i)
      if (g.names[i] == written) which = static_cast<uint8_t>(i);
    text.assign(written.begin(), written.end());
  }
  g.tape->Byte(which);
  if (which == 0xFF) {
    g.tape->Blob(text, 1024);
  } else if (!Recording()) {
    const std::string known = which < g.names.size() ? g.names[which] : std::string();
    text.assign(known.begin(), known.end());
  }
  if (!Recording()) {
    const size_t n = text.size() < static_cast<size_t>(capacity) ? text.size() : static_cast<size_t>(capacity);
    if (n > 0) std::memcpy(name, text.data(), n);
    if (n < static_cast<size_t>(capacity)) name[n] = '\0';
    Served(reinterpret_cast<const uint8_t *>(name), n);
  }
  return status;
}

void *QK_VENDOR_API GetReaderList(int32_t *count, int32_t reserved) {
  ++g.traffic.readerCalls;
  Expect(count != nullptr && reserved == 0, "QK_GetReaderList without a count or with reserved other than 0");
  const int32_t before = count != nullptr ? *count : 0;
  void *list = Recording() ? ::QK_GetReaderList(count, reserved) : nullptr;
  // Whether a count is stored and which, then whether a list comes back.
  bool stores = Recording() ? (count != nullptr && *count != before) || list != nullptr : false;
  g.tape->Bool(stores);
  int32_t value = count != nullptr ? *count : 0;
  if (stores) g.tape->Number(value);
  bool hasList = list != nullptr;
  g.tape->Bool(hasList);
  if (!Recording()) {
    if (stores && count != nullptr) *count = value;
    list = hasList ? NewFake(g.lists) : nullptr;
  }
  if (list != nullptr) {
    Expect(g.lists.count(list) == 0, "QK_GetReaderList gave a list that is live already");
    g.lists.insert(list);
  }
  if (count != nullptr) g.traffic.readerCounts.push_back(*count);
  return list;
}

void QK_VENDOR_API DestroyReaderList(void *list) {
  ++g.traffic.readerCalls;
  if (g.lists.count(list) == 0) ReportViolation("QK_DestroyReaderList of a list that is not live");
  g.lists.erase(list);
  if (Recording()) ::QK_DestroyReaderList(list);
}

int g_readerModule;

void *LoadReader() { return g.mode == ReaderMode::kAbsent ? nullptr : &g_readerModule; }
void *ResolveReader(void *, const char *name) {
  if (std::strcmp(name, "QK_GetDeviceName") == 0)
    return g.mode == ReaderMode::kMissingDeviceName ? nullptr : reinterpret_cast<void *>(&GetDeviceName);
  if (std::strcmp(name, "QK_GetReaderList") == 0) return reinterpret_cast<void *>(&GetReaderList);
  if (std::strcmp(name, "QK_DestroyReaderList") == 0) return reinterpret_cast<void *>(&DestroyReaderList);
  return nullptr;
}
void ReleaseReader(void *) {}

const qk::ReaderLibraryLoader kHostileReaderLoader = {LoadReader, ResolveReader, ReleaseReader};

}  // namespace

void SetViolationHandler(ViolationHandler handler) { g_violation = handler; }

void DefaultViolation(const std::string &what) {
  std::fprintf(stderr, "hostile token: the library broke a property: %s\n", what.c_str());
  std::abort();
}

void ReportViolation(const std::string &what) {
  if (g_violation != nullptr) {
    g_violation(what);
  } else {
    DefaultViolation(what);
  }
}

void Install(fuzz_tape::Tape *answers, const std::vector<std::string> &deviceNames, ReaderMode mode) {
  g.tape = answers;
  g.names.assign(deviceNames.begin(),
                 deviceNames.begin() + static_cast<std::ptrdiff_t>(
                                           deviceNames.size() < kNameTableSize ? deviceNames.size() : kNameTableSize));
  g.open.clear();
  g.lists.clear();
  g.traffic = Traffic();
  g.nextFake = 0;
  qk::HostReplaceCardLibrary(&kHostileLibrary);
  qk::HostReplaceAuthoriser(&kHostileAuthoriser);
  ReattachReaderLibrary(mode);
}

void Uninstall() {
  qk::ReaderLibraryDetach();
  qk::HostReplaceReaderLoader(nullptr);
  qk::ReaderLibraryAttach();
  qk::HostReplaceCardLibrary(nullptr);
  qk::HostReplaceAuthoriser(nullptr);
  g.tape = nullptr;
}

void ReattachReaderLibrary(ReaderMode mode) {
  qk::ReaderLibraryDetach();
  g.mode = mode;
  qk::HostReplaceReaderLoader(&kHostileReaderLoader);
  qk::ReaderLibraryAttach();
}

Traffic TakeTraffic() {
  Traffic t = std::move(g.traffic);
  g.traffic = Traffic();
  return t;
}

int32_t OpenHandles() { return static_cast<int32_t>(g.open.size()); }
int32_t LiveReaderLists() { return static_cast<int32_t>(g.lists.size()); }

}  // namespace hostile
