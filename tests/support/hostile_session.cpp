#include "support/hostile_session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/cert_store.h"
#include "platform/reader_library.h"
#include "platform/registry.h"
#include "platform/system_services.h"
#include "platform/threads.h"
#include "qk_keydev.h"
#include "support/filled_buffer.h"
#include "support/reference_crypto.h"
#include "support/stand_ins.h"
#include "vtoken_control.h"

namespace hostile {
namespace {

using fuzz_tape::Tape;

constexpr size_t kMaxCalls = 48;          // a session's calls; the rest of the tape is ignored
constexpr size_t kMaxText = 300;          // PIN texts, subject and device names
constexpr size_t kMaxWriteStart = 600;    // TK_WriteFile data given whole; the rest is a pattern
constexpr int32_t kLargestWriteBuffer = 70000;
constexpr uint32_t kMaxSleeps = 16;       // a watcher's sleeps before the reader library goes
constexpr char kProviderName[] = "LUMAQ SKF CSP For QK Provider";
constexpr char kDeviceRecordRoot[] = "SOFTWARE\\ZEDEDEVI\\";
constexpr size_t kPinLeakMinimum = 4;     // shorter texts match too much by chance


// ---- Transfer --------------------------------------------------------------------
template <typename T>
void Count(Tape &tape, std::vector<T> &items, size_t max) {
  // A replayed count is cut to max, whatever the tape says: 200 with max 8 gives 8 items. A
  // recorded list must not be longer than max, because its items would be written in full and read
  // back only in part, shifting the fields after it.
  uint32_t n = static_cast<uint32_t>(items.size());
  tape.Number(n);
  if (!tape.recording()) items.resize(n < max ? n : max);
}

// Values 0 to 3 name a device by role and take one byte; from 4 on, the raw DeviceId follows.
void TransferDevice(Tape &tape, Call &call) {
  tape.Byte(call.device);
  if (call.device >= 4) tape.Raw32(call.rawDevice);
}

}  // namespace

// One function serves both directions: a recording tape takes the fields from setup, a replaying
// one overwrites them. The order of the transfers is therefore the tape format, and moving one
// changes what existing tapes mean.
void TransferSetup(Tape &tape, Setup &setup) {
  uint8_t mode = static_cast<uint8_t>(setup.readerMode);
  tape.Byte(mode);
  // The remainder makes any byte a mode: 5 becomes 2, a missing entry point.
  setup.readerMode = static_cast<ReaderMode>(mode % 3);
  Count(tape, setup.deviceNames, kNameTableSize);
  for (std::string &name : setup.deviceNames) tape.Text(name, kMaxText);
  tape.Raw32(setup.deviceIds[0]);
  tape.Raw32(setup.deviceIds[1]);
  Count(tape, setup.registry, 8);
  for (Setup::RegistryRecord &r : setup.registry) {
    tape.Byte(r.key);
    // Keys 0 to 3 refer to a device name by number, so a path is on the tape only from 4 on.
    if (r.key >= kNameTableSize) tape.Text(r.path, kMaxText);
    tape.Text(r.name, 2 * kMaxText);
    tape.Number(r.type);
    tape.Text(r.data, kMaxText);
  }
  Count(tape, setup.store, 4);
  for (Setup::StoreCert &c : setup.store) {
    tape.Blob(c.der, 3000);
    tape.Byte(c.info);
    tape.Text(c.container, kMaxText);
    tape.Bool(c.ourProvider);
    if (!c.ourProvider) tape.Text(c.provider, 100);
  }
  tape.Byte(setup.system);
}

void TransferCall(Tape &tape, Call &call) {
  // Operations start at 1 and the tape holds them from 0, so byte 0 is TK_ConnectDev. On replay
  // the remainder by kOpCount keeps the operation inside the enumeration, which the name table and
  // the switches rely on.
  uint8_t op = static_cast<uint8_t>(static_cast<uint8_t>(call.op) - 1);
  tape.Byte(op);
  call.op = static_cast<Op>(op % kOpCount + 1);
  auto numbers = [&](int n) {
    for (int i = 0; i < n; ++i) tape.Number(call.numbers[i]);
  };
  auto texts = [&](int n) {
    tape.Byte(call.nulls);
    for (int i = 0; i < n; ++i) tape.Text(call.texts[i], kMaxText);
  };
  // Each case moves only the fields its operation uses, and an operation without arguments moves
  // none. A field left out here keeps its default on replay, so a field that Run or CallExport
  // starts to read must be added here too.
  switch (call.op) {
    case Op::kConnectDev:
      numbers(1);
      tape.Byte(call.nulls);
      break;
    case Op::kDisconnectDev:
    case Op::kErase:
    case Op::kCheckStructure:
    case Op::kRegAllCertToIE:
    case Op::kUnRegAllCertFromIE:
      TransferDevice(tape, call);
      break;
    case Op::kCreateFile:
      TransferDevice(tape, call);
      numbers(5);
      break;
    case Op::kWriteFile:
      TransferDevice(tape, call);
      numbers(2);
      tape.Byte(call.nulls);
      tape.Blob(call.data, kMaxWriteStart);
      break;
    case Op::kReadFile:
    case Op::kHasFileExist:
    case Op::kGetPinInfo:
      TransferDevice(tape, call);
      numbers(1);
      tape.Byte(call.nulls);
      break;
    case Op::kDeleteFile:
      TransferDevice(tape, call);
      numbers(1);
      break;
    case Op::kVerifyUserPin:
    case Op::kVerifySOPin:
    case Op::kRegCertToIE:
    case Op::kUnRegCertFromIE:
      TransferDevice(tape, call);
      texts(1);
      break;
    case Op::kChangeUserPin:
    case Op::kReWriteUserPin:
    case Op::kChangeSOPin:
      TransferDevice(tape, call);
      texts(2);
      break;
    case Op::kGetSerial:
    case Op::kGetTotalSize:
    case Op::kGetFreeSize:
      TransferDevice(tape, call);
      tape.Byte(call.nulls);
      break;
    case Op::kEnumDevice:
      tape.Byte(call.nulls);
      break;
    case Op::kWaiteForChange:
      // The nulls byte comes before the number here, the reverse of TK_ConnectDev; the order is
      // part of the tape format.
      tape.Byte(call.nulls);
      numbers(1);
      break;
    case Op::kClearSecureState:
      break;
    case Op::kReattachReader:
      numbers(1);
      break;
    case Op::kRegistryFault:
    case Op::kStoreFault:
      numbers(3);
      break;
  }
}

namespace {

// ---- Outputs ---------------------------------------------------------------------
using Output = qk_test::FilledBuffer;

// A text argument: exactly its bytes and a zero byte, on the heap, so that
// a read past the zero byte is caught.
class TextArg {
 public:
  TextArg(const std::string &text, bool null) : bytes_(text.begin(), text.end()), null_(null) {
    bytes_.push_back('\0');
  }
  const char *get() const { return null_ ? nullptr : bytes_.data(); }
  // The text as the library sees it: up to its first zero byte.
  std::string effective() const { return null_ ? std::string() : std::string(bytes_.data()); }
  // Counts up to the first zero byte, as the library would: a text of "12", a zero and "34" has
  // length 2, although its five bytes are all on the heap.
  size_t length() const { return null_ ? 0 : std::strlen(bytes_.data()); }
  bool null() const { return null_; }

 private:
  std::vector<char> bytes_;
  bool null_;
};

// ---- The function tables -----------------------------------------------------------
const char *OpName(Op op) {
  // Indexed by the value of the operation, with an empty entry because 0 is not used. The order
  // must follow the enumeration.
  static const char *const kNames[] = {"",
                                       "TK_ConnectDev",         "TK_DisconnectDev",  "TK_CreateFile",
                                       "TK_WriteFile",          "TK_ReadFile",       "TK_DeleteFile",
                                       "TK_HasFileExist",       "TK_VerifyUserPin",  "TK_ChangeUserPin",
                                       "TK_ReWriteUserPin",     "TK_VerifySOPin",    "TK_ChangeSOPin",
                                       "TK_GetSerial",          "TK_GetTotalSize",   "TK_GetFreeSize",
                                       "TK_Erase",              "TK_CheckStructure", "TK_RegAllCertToIE",
                                       "TK_RegCertToIE",        "TK_UnRegAllCertFromIE", "TK_UnRegCertFromIE",
                                       "TK_EnumDevice",         "TK_GetPinInfo",     "TK_WaiteForChange",
                                       "TK_ClearSecureState",   "reattach",          "registry fault",
                                       "store fault"};
  return kNames[static_cast<uint8_t>(op)];
}

// The codes each export may return.
std::vector<int32_t> CodesOf(Op op) {
  // 0 is success. The list includes the codes for refused arguments as well as those for failures
  // on the token, and 103 appears for each export that takes a DeviceId. CheckAfter reports any
  // code outside the list.
  switch (op) {
    case Op::kConnectDev: return {0, 102};
    case Op::kDisconnectDev: return {0, 103};
    case Op::kCreateFile: return {0, 103, 123, 124, 125};
    case Op::kWriteFile: return {0, 103, 124, 126, 127, 128};
    case Op::kReadFile: return {0, 103, 124, 127, 128, 129};
    case Op::kDeleteFile: return {0, 103, 124, 127, 128, 130};
    case Op::kHasFileExist: return {0, 103, 124, 127};
    case Op::kVerifyUserPin: return {0, 103, 105, 112};
    case Op::kChangeUserPin: return {0, 103, 105, 114};
    case Op::kReWriteUserPin: return {0, 103, 105, 106, 118};
    case Op::kVerifySOPin: return {0, 103, 106, 115};
    case Op::kChangeSOPin: return {0, 103, 106, 117};
    case Op::kGetSerial: return {0, 103, 119, 120};
    case Op::kGetTotalSize: return {0, 103, 121};
    case Op::kGetFreeSize: return {0, 103, 122, 127};
    case Op::kErase: return {0, 103, 111};
    case Op::kCheckStructure: return {0, 103, 131};
    case Op::kRegAllCertToIE:
    case Op::kRegCertToIE: return {0, 103, 132};
    case Op::kUnRegAllCertFromIE:
    case Op::kUnRegCertFromIE: return {0, 103, 133};
    case Op::kGetPinInfo: return {0, 103, 134};
    case Op::kEnumDevice:
    case Op::kWaiteForChange:
    case Op::kClearSecureState: return {0};
    default: return {0};
  }
}

// The default is true, so a new operation without a DeviceId must be listed here; otherwise
// CheckAfter would demand 103 from it whenever its unused device field comes to 0.
bool TakesDeviceId(Op op) {
  switch (op) {
    case Op::kConnectDev:
    case Op::kEnumDevice:
    case Op::kWaiteForChange:
    case Op::kClearSecureState:
    case Op::kReattachReader:
    case Op::kRegistryFault:
    case Op::kStoreFault: return false;
    default: return true;
  }
}

bool IsUserPinLength(size_t n) { return n >= 2 && n <= 16; }
bool IsSoPinLength(size_t n) { return n >= 1 && n <= 16; }

// What the argument checks answer before the token is looked up, 0 when
// they pass: the order and codes the exports document.
int32_t ArgumentCode(const Call &c, const TextArg *texts) {
  // The order of the tests is part of what is checked: with several bad arguments the first test
  // decides. A create with file id 0x10000 and size 65406 must answer 124, not 123.
  const uint32_t fileId = c.numbers[0];
  const bool null0 = c.nulls & 1, null1 = c.nulls & 2;
  switch (c.op) {
    case Op::kConnectDev: return null0 ? 102 : 0;
    case Op::kCreateFile:
      if (fileId > 0xFFFF) return 124;
      if (c.numbers[1] > 2 || c.numbers[2] > 2 || c.numbers[3] > 2) return 125;
      return c.numbers[4] > 65405 ? 123 : 0;
    case Op::kWriteFile: {
      if (fileId > 0xFFFF) return 124;
      // The length is read as signed, so 0xFFFFFFFF is -1 and is refused, as is 65536. A null
      // buffer is accepted when the length is 0.
      const int32_t length = static_cast<int32_t>(c.numbers[1]);
      return length < 0 || length > 65535 || (null0 && length > 0) ? 126 : 0;
    }
    // Only the length pointer is required. A null buffer passes, and CallExport then checks that
    // nothing was written to the buffer it held back.
    case Op::kReadFile: return fileId > 0xFFFF ? 124 : null1 ? 129 : 0;
    case Op::kDeleteFile: return fileId > 0xFFFF ? 124 : 0;
    case Op::kHasFileExist: return fileId > 0xFFFF ? 124 : null0 ? 127 : 0;
    case Op::kVerifyUserPin: return IsUserPinLength(texts[0].length()) && !texts[0].null() ? 0 : 105;
    case Op::kChangeUserPin:
      return IsUserPinLength(texts[0].length()) && !texts[0].null() && IsUserPinLength(texts[1].length()) &&
                     !texts[1].null()
                 ? 0
                 : 105;
    case Op::kReWriteUserPin:
      // The SO PIN comes first in this export and is judged first, so two bad texts give 106, not
      // 105.
      if (texts[0].null() || !IsSoPinLength(texts[0].length())) return 106;
      return texts[1].null() || !IsUserPinLength(texts[1].length()) ? 105 : 0;
    case Op::kVerifySOPin: return texts[0].null() || !IsSoPinLength(texts[0].length()) ? 106 : 0;
    case Op::kChangeSOPin:
      return texts[0].null() || !IsSoPinLength(texts[0].length()) || texts[1].null() ||
                     !IsSoPinLength(texts[1].length())
                 ? 106
                 : 0;
    case Op::kGetSerial: return null0 ? 119 : 0;
    case Op::kGetTotalSize: return null0 ? 121 : 0;
    case Op::kGetFreeSize: return null0 ? 122 : 0;
    case Op::kGetPinInfo: return null0 ? 134 : 0;
    case Op::kRegCertToIE: return null0 ? 132 : 0;
    case Op::kUnRegCertFromIE: return null0 ? 133 : 0;
    default: return 0;
  }
}

// ---- The watcher's thread: the caller's own ---------------------------------------
struct WatchState {
  // Kept in a global because the sleep function and the callback are plain functions that receive
  // no context. Run resets it before each export.
  uint32_t sleepsLeft = 0;
  bool recording = false;
  std::vector<int32_t> callbacks;
} g_watch;

// Runs the watcher's body to its end before returning, so TK_WaiteForChange comes back with the
// watch over and its callbacks complete. This relies on the body ending, which CountSleep brings
// about by detaching the reader library.
bool StartNow(const qk::ThreadStart *start) {
  start->body(start->arg);
  return true;
}
void CountSleep(uint32_t) {
  // Recording: a reader comes at the first sleep, so that the watch sees a
  // change. Replay: the reader library goes once the sleeps are spent, as
  // at an unload, and the watcher ends.
  if (g_watch.recording && g_watch.sleepsLeft > 0) VtSetExtraReaders(VtExtraReaders() + 1);
  // With sleepsLeft at 2, two sleeps pass and the third detaches the library. The test comes
  // before the decrement, so the unsigned count cannot wrap below 0.
  if (g_watch.sleepsLeft == 0) {
    qk::ReaderLibraryDetach();
    return;
  }
  --g_watch.sleepsLeft;
}
void NoMessages() {}
void NothingToAwait(bool (*)()) {}
const qk::ThreadLibrary kCallersThread = {StartNow, CountSleep, NoMessages, NothingToAwait};

void WatchCallback(int32_t change) { g_watch.callbacks.push_back(change); }

// ---- The session -------------------------------------------------------------------
class Session {
 public:
  Session(const Setup &setup, Tape *answers, bool recording) : setup_(setup), recording_(recording) {
    stand_ins::RegistryReset();
    stand_ins::StoreReset();
    stand_ins::SystemReset();
    PrepareSystem();
    PrepareRegistry();
    PrepareStore();
    Install(answers, setup_.deviceNames, setup_.readerMode);
    qk::HostReplaceThreads(&kCallersThread);
    TK_DisconnectDev(1);  // no PIN proven by an earlier session
    TakeTraffic();
  }
  // The disconnect comes first, while the hostile token is still in place to answer anything it
  // might lead to.
  ~Session() {
    TK_DisconnectDev(1);
    qk::HostReplaceThreads(nullptr);
    Uninstall();
    qk::HostReplaceRegistry(nullptr);
    qk::HostReplaceCertStore(nullptr);
    qk::HostReplaceSystem(nullptr);
  }

  int32_t Run(const Call &c);

 private:
  void PrepareSystem();
  void PrepareRegistry();
  void PrepareStore();
  uint32_t DeviceOf(const Call &c) const;
  int32_t CallExport(const Call &c, const TextArg *texts, std::vector<Output> &outputs);
  void CheckAfter(const Call &c, int32_t rc, int32_t argumentCode, const Traffic &traffic);
  // The zero byte keeps neighbouring supplies apart: "1234" followed by "56" must not look as if
  // the text "123456" had been supplied, because that would excuse a leak of this PIN.
  void Supplied(const std::string &bytes) { provenance_ += bytes; provenance_ += '\0'; }
  void GivenPin(const TextArg &text, bool user);
  void CheckNoPin(const char *where, const std::string &bytes);
  void CheckNoPinInParts(const char *where, const std::string &bytes);
  void CheckPinCommands(const Traffic &traffic);
  void CheckWatch(const Call &c, const Traffic &traffic);
  void CheckSystemCalls(size_t before);

  Setup setup_;
  bool recording_;
  std::string provenance_;             // every byte the token and the caller supplied
  std::vector<std::string> leakable_;  // PIN texts of kPinLeakMinimum bytes or more
  // Grows over the whole session, as does soKeys_: a command may carry what an earlier call's text
  // derives to, since the library can hold a PIN from one call to the next.
  std::set<std::vector<uint8_t>> derivedPins_;
  std::set<std::vector<uint8_t>> soKeys_;
  struct PinCheck {
    const char *where;
    std::string bytes;
  };
  std::vector<PinCheck> pinChecks_;  // outputs to look at once the call's own supplies are known
};

void Session::PrepareSystem() {
  // Bits 1 and 2 take away a library, 4 and 8 a function, and 16 and 32 let a function be called
  // but fail. CheckSystemCalls reads the first four the same way; the last two do not change which
  // calls it expects.
  const uint8_t s = setup_.system;
  if (s & 1) stand_ins::SystemSetLibraryMissing("Schannel.dll", true);
  if (s & 2) stand_ins::SystemSetLibraryMissing("wininet.dll", true);
  if (s & 4) stand_ins::SystemSetFunctionMissing("SslEmptyCacheA", true);
  if (s & 8) stand_ins::SystemSetFunctionMissing("IncrementUrlCacheHeaderData", true);
  if (s & 16) stand_ins::SystemSetFunctionResult("SslEmptyCacheA", false);
  if (s & 32) stand_ins::SystemSetFunctionResult("IncrementUrlCacheHeaderData", false);
}

// The text after the last backslash: how a device name names its record.
std::string KeyNameOf(const std::string &deviceName) {
  // "QKVT\\Reader A\\TokenA" gives "TokenA". A name without a backslash is used whole, and one
  // that ends in a backslash gives an empty text.
  const size_t slash = deviceName.find_last_of('\\');
  return slash == std::string::npos ? deviceName : deviceName.substr(slash + 1);
}

void Session::PrepareRegistry() {
  for (const Setup::RegistryRecord &r : setup_.registry) {
    std::string path = r.path;
    // A key below 4 with no device name behind it uses an empty name, which leaves the root path
    // itself.
    if (r.key < kNameTableSize)
      path = kDeviceRecordRoot + KeyNameOf(r.key < setup_.deviceNames.size() ? setup_.deviceNames[r.key] : "");
    stand_ins::RegistryPut(path, r.name, r.type, r.data);
    // What was in the registry beforehand counts as supplied, so a record that happens to contain
    // a PIN text is not taken for a leak.
    Supplied(path);
    Supplied(r.name);
    Supplied(r.data);
  }
}

std::u16string Widened(const std::string &text) {
  std::u16string out;
  // The step through uint8_t keeps byte 0xFF as 0x00FF. Where char is signed, a direct conversion
  // would give 0xFFFF, and the separator in container names would be lost.
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  return out;
}

void Session::PrepareStore() {
  for (const Setup::StoreCert &c : setup_.store) {
    const std::u16string container = Widened(c.container);
    const std::u16string provider = Widened(c.ourProvider ? kProviderName : c.provider);
    // info points into the two strings above, so they must live until StorePut returns. Bit 2
    // gives the container name and bit 4 the provider name, but bit 1 decides whether the
    // certificate has key information at all.
    qk::KeyProvInfo info = {c.info & 2 ? reinterpret_cast<const uint16_t *>(container.c_str()) : nullptr,
                            c.info & 4 ? reinterpret_cast<const uint16_t *>(provider.c_str()) : nullptr, 1, 0, 1};
    stand_ins::StorePut(c.der, c.info & 1 ? &info : nullptr);
    Supplied(c.container);
    Supplied(std::string(c.der.begin(), c.der.end()));
  }
}

// The value can be 0 by other ways than device 2, since the setup's ids and rawDevice come from
// the tape. Checks for DeviceId 0 therefore compare this result and not the device byte.
uint32_t Session::DeviceOf(const Call &c) const {
  switch (c.device) {
    case 0:
    case 1: return setup_.deviceIds[c.device];
    case 2: return 0;
    case 3: return 0xFFFFFFFF;
    default: return c.rawDevice;
  }
}

void Session::GivenPin(const TextArg &text, bool user) {
  if (text.null()) return;
  const std::string pin = text.effective();
  // Neither kind of PIN may be longer than 16 bytes, so a longer text is expected in no command
  // and is not searched for either.
  if (pin.size() > 16) return;
  if (pin.size() >= kPinLeakMinimum &&
      std::find(leakable_.begin(), leakable_.end(), pin) == leakable_.end())
    leakable_.push_back(pin);
  // A text can be too short for the leak search and still count here: "bad" has three bytes, below
  // kPinLeakMinimum, yet its SO key is one the library may send.
  if (user && IsUserPinLength(pin.size())) derivedPins_.insert(reference::DerivedPin(pin));
  if (!user && IsSoPinLength(pin.size())) soKeys_.insert(reference::SoKey(pin));
}

void Session::CheckNoPin(const char *where, const std::string &bytes) {
  for (const std::string &pin : leakable_) {
    // A PIN text that also occurs in the supplied bytes is let through, because its source cannot
    // be told. If the token served a file containing "123456", reading that file is no leak of the
    // PIN 123456.
    if (bytes.find(pin) != std::string::npos && provenance_.find(pin) == std::string::npos)
      ReportViolation(std::string(where) + " holds a PIN text the caller gave");
  }
}

// A qualified container name joins the container name and the serial text
// with 0xFF: each part is looked at on its own.
void Session::CheckNoPinInParts(const char *where, const std::string &bytes) {
  // The supplied bytes hold the two parts separately, never joined. For "Keys", 0xFF, "514B3C4D",
  // a PIN text made of "s", 0xFF and "51" would match across the join and be reported wrongly. An
  // empty part matches nothing.
  size_t start = 0;
  for (;;) {
    const size_t end = bytes.find('\xFF', start);
    CheckNoPin(where, bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

void Session::CheckPinCommands(const Traffic &traffic) {
  // Reads six bytes from p, so callers must have checked the size of what p points into.
  auto derived = [&](const uint8_t *p) { return derivedPins_.count(std::vector<uint8_t>(p, p + 6)) != 0; };
  for (const auto &pin : traffic.verifiedPins)
    if (!derived(pin.data())) ReportViolation("VERIFY PIN carried what no PIN text the caller gave derives to");
  for (const auto &data : traffic.changedPins) {
    // The 13 bytes are a derived PIN in 0 to 5, the separator 0xFF at 6 and a second derived PIN
    // in 7 to 12. Both halves must come from texts the caller gave, in this call or an earlier
    // one.
    if (!derived(data.data()) || data[6] != 0xFF || !derived(data.data() + 7))
      ReportViolation("CHANGE PIN carried what the caller's PIN texts do not derive to");
  }
  for (const std::vector<uint8_t> &command : traffic.transmitted) {
    static const uint8_t kReload[] = {0x80, 0x5E, 0x00, 0x00, 0x0A};
    static const uint8_t kKeyWrite[] = {0x84, 0xD4, 0x01, 0x14, 0x17, 0x01, 0x01, 0x00};
    // The size is tested before the bytes are compared, so the reads stay within the command. The
    // header's last byte, 0x0A, announces 10 bytes of data, 15 in all; the derived PIN is the
    // first six of them.
    if (command.size() == 15 && std::equal(kReload, kReload + 5, command.begin())) {
      if (!derived(command.data() + 5)) ReportViolation("the PIN reload carried a user PIN the caller did not give");
    } else if (command.size() == 28 && std::equal(kKeyWrite, kKeyWrite + 8, command.begin())) {
      // The 16 key bytes follow the eight fixed ones, at 8 to 23. The four bytes after them are
      // not compared here.
      if (soKeys_.count(std::vector<uint8_t>(command.begin() + 8, command.begin() + 24)) == 0)
        ReportViolation("the key write carried a key no SO PIN text the caller gave makes");
    } else {
      ReportViolation("CosTransmit of a command the library does not compose");
    }
  }
  for (const std::string &data : traffic.sentData) CheckNoPin("a command sent to the card", data);
}

void Session::CheckWatch(const Call &c, const Traffic &traffic) {
  const std::vector<int32_t> &counts = traffic.readerCounts;
  size_t change = 0;
  // Finds the first listing that differs from the first one; 0 stands for no change, as index 0 is
  // the baseline. Counts of 1, 1, 2 give change 2, so one callback for an added reader is due and
  // the list must end there, with three entries.
  for (size_t i = 1; i < counts.size() && change == 0; ++i)
    if (counts[i] != counts[0]) change = i;
  if ((c.nulls & 1) != 0) {
    if (traffic.readerCalls != 0) ReportViolation("TK_WaiteForChange(null) took a listing");
    return;
  }
  if (change == 0) {
    if (!g_watch.callbacks.empty()) ReportViolation("the watch called back without a change in the count");
    return;
  }
  const int32_t expected = counts[change] > counts[0] ? QK_READERS_ADDED : QK_READERS_REMOVED;
  if (g_watch.callbacks.size() != 1 || g_watch.callbacks[0] != expected)
    ReportViolation("the watch did not call back once, with the direction of the change");
  if (counts.size() != change + 1) ReportViolation("the watch went on listing after it called back");
}

void Session::CheckSystemCalls(size_t before) {
  const std::vector<std::string> calls = stand_ins::SystemCalls();
  const std::vector<std::string> made(calls.begin() + static_cast<std::ptrdiff_t>(std::min(before, calls.size())),
                                      calls.end());
  const uint8_t s = setup_.system;
  std::vector<std::string> expected;
  if (!(s & 1) && !(s & 4)) expected.push_back("SslEmptyCacheA(null,0)");
  if (!(s & 2) && !(s & 8)) expected.push_back("IncrementUrlCacheHeaderData(14)");
  // Compares order as well as content: SslEmptyCacheA has to come first when both calls are
  // possible. A call that was made and failed still counts as made.
  if (made != expected) ReportViolation("TK_ClearSecureState did not make each system call it could, once");
}

int32_t Session::Run(const Call &c) {
  // The three operations that are not exports change the surroundings and return 0 before any
  // check. ReplayResults still gets one entry for each call this way.
  if (c.op == Op::kReattachReader) {
    ReattachReaderLibrary(static_cast<ReaderMode>(c.numbers[0] % 3));
    TakeTraffic();
    return 0;
  }
  if (c.op == Op::kRegistryFault) {
    // The remainders keep numbers from the tape within the ranges used here: five operations, then
    // 0 to 7 and 0 to 3.
    stand_ins::RegistryFail(static_cast<stand_ins::RegistryOp>(c.numbers[0] % 5), static_cast<int32_t>(c.numbers[1] % 8),
                            static_cast<int32_t>(c.numbers[2] % 4));
    return 0;
  }
  if (c.op == Op::kStoreFault) {
    stand_ins::StoreFail(static_cast<stand_ins::StoreOp>(c.numbers[0] % 5), static_cast<int32_t>(c.numbers[1] % 8),
                         static_cast<int32_t>(c.numbers[2] % 4));
    return 0;
  }
  const TextArg texts[2] = {TextArg(c.texts[0], c.nulls & 1), TextArg(c.texts[1], c.nulls & 2)};
  const int32_t argumentCode = ArgumentCode(c, texts);
  const bool user = c.op == Op::kVerifyUserPin || c.op == Op::kChangeUserPin;
  switch (c.op) {
    case Op::kVerifyUserPin:
    case Op::kChangeUserPin:
    case Op::kVerifySOPin:
    case Op::kChangeSOPin:
      // PIN texts go to GivenPin and not to Supplied. Among the supplied bytes they would excuse
      // themselves, and CheckNoPin could no longer report anything.
      GivenPin(texts[0], user);
      GivenPin(texts[1], user);
      break;
    case Op::kReWriteUserPin:
      // The one export with both kinds: the first text is the SO PIN, the second the new user PIN.
      GivenPin(texts[0], false);
      GivenPin(texts[1], true);
      break;
    case Op::kRegCertToIE:
    case Op::kUnRegCertFromIE:
      // A subject name is not secret, and text that comes from it may appear in records.
      Supplied(texts[0].effective());
      break;
    default: break;
  }
  const size_t systemCallsBefore = stand_ins::SystemCalls().size();
  g_watch = WatchState();
  // Gives 0 to 16 sleeps: 16 stays 16 and 17 becomes 0. Only the watch uses the value; for other
  // exports it goes unread.
  g_watch.sleepsLeft = c.numbers[0] % (kMaxSleeps + 1);
  g_watch.recording = recording_;
  std::vector<Output> outputs;
  const int32_t rc = CallExport(c, texts, outputs);
  const Traffic traffic = TakeTraffic();
  // Must come before CheckAfter. File content that the token served is judged there, and without
  // this step a file containing a PIN text would be reported as a leak.
  Supplied(traffic.served);
  // The serial text a registration composes from the serial number.
  for (const auto &serial : traffic.serials) {
    // Eight digits and the zero byte. The served bytes hold the serial only in binary, so without
    // this text a PIN such as "514B" would be reported when 514B3C4D appears in a container name.
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", serial[0], serial[1], serial[2], serial[3]);
    Supplied(text);
  }
  CheckAfter(c, rc, argumentCode, traffic);
  if (c.op == Op::kWaiteForChange) {
    CheckWatch(c, traffic);
    // The setup's mode is used, which also replaces what an earlier kReattachReader had chosen.
    // The traffic was taken before this, so the listing of the new attachment is not part of the
    // watch.
    ReattachReaderLibrary(setup_.readerMode);  // the watch may have ended with it gone
    TakeTraffic();
  }
  if (c.op == Op::kClearSecureState) CheckSystemCalls(systemCallsBefore);
  return rc;
}

// Calls the export with its outputs (kept in outputs) and checks what it
// wrote there.
int32_t Session::CallExport(const Call &c, const TextArg *texts, std::vector<Output> &outputs) {
  const uint32_t device = DeviceOf(c);
  const uint32_t fileId = c.numbers[0];
  const bool null0 = c.nulls & 1, null1 = c.nulls & 2;
  // Room for two outputs is needed because the cases hold references to both: a growing vector
  // would move the first when the second is added. An export with three outputs needs a larger
  // reserve.
  outputs.reserve(2);
  auto out = [&](size_t n) -> Output & {
    outputs.emplace_back(n);
    return outputs.back();
  };
  auto guard = [&](const Output &o, const char *what) {
    if (!o.GuardIntact()) ReportViolation(std::string(OpName(c.op)) + " wrote beyond " + what);
  };
  switch (c.op) {
    case Op::kConnectDev: {
      Output &id = out(4);
      const int32_t rc = TK_ConnectDev(static_cast<int32_t>(c.numbers[0]), null0 ? nullptr : id.as<uint32_t>());
      guard(id, "the DeviceId");
      // The two sides must agree, so success with id 0 is reported, and so is a failure that
      // leaves anything other than 0 in the output.
      if (!null0 && (rc == 0) != (id.value<uint32_t>() != 0))
        ReportViolation("TK_ConnectDev: a DeviceId other than 0 exactly on success");
      return rc;
    }
    case Op::kDisconnectDev: return TK_DisconnectDev(device);
    case Op::kCreateFile:
      return TK_CreateFile(device, fileId, c.numbers[1], c.numbers[2], c.numbers[3], c.numbers[4]);
    case Op::kWriteFile: {
      const int32_t length = static_cast<int32_t>(c.numbers[1]);
      // Exactly as many bytes as the length claims, when that is a length
      // an application can have; the library refuses the others unread.
      const size_t room = length >= 0 && length <= kLargestWriteBuffer ? static_cast<size_t>(length) : 16;
      std::vector<uint8_t> data(room);
      for (size_t i = 0; i < room; ++i)
        data[i] = i < c.data.size() ? c.data[i] : static_cast<uint8_t>(i * 31 + 7);
      // Noted before the call, so that content read back later is known to be the caller's own,
      // even where it contains a PIN text.
      Supplied(std::string(data.begin(), data.end()));
      return TK_WriteFile(device, fileId, null0 ? nullptr : data.data(), length);
    }
    case Op::kReadFile: {
      // Made in full even for a null buffer argument, so that the checks below have something to
      // look at.
      Output &buffer = out(65535);
      Output &length = out(4);
      const int32_t rc = TK_ReadFile(device, fileId, null0 ? nullptr : buffer.get(),
                                     null1 ? nullptr : length.as<int32_t>());
      guard(buffer, "the largest content a file can have");
      guard(length, "the length");
      if (rc == 0 && !null1) {
        const int32_t n = length.value<int32_t>();
        if (n < 0 || n > 65535) ReportViolation("TK_ReadFile gave a length no sized file has");
        // n is tested again because ReportViolation can return when a handler is set. A negative n
        // turned into size_t would be a huge offset.
        if (!null0 && n >= 0 && !buffer.UntouchedFrom(static_cast<size_t>(n)))
          ReportViolation("TK_ReadFile wrote beyond the length it gave");
        // Only stored here, since the bytes the token served in this call are not yet among the
        // supplied ones. CheckAfter looks at it once they are.
        if (!null0 && n > 0) pinChecks_.push_back({"TK_ReadFile's content", buffer.text(static_cast<size_t>(n))});
      }
      if (null0 && !buffer.UntouchedFrom(0)) ReportViolation("TK_ReadFile wrote without a buffer");
      return rc;
    }
    case Op::kDeleteFile: return TK_DeleteFile(device, fileId);
    case Op::kHasFileExist: {
      Output &exists = out(4);
      const int32_t rc = TK_HasFileExist(device, fileId, null0 ? nullptr : exists.as<int32_t>());
      guard(exists, "the flag");
      // The flag must be 0 after any failure, including a file id refused by the argument checks.
      if (!null0 && exists.value<int32_t>() != (rc == 0 ? 1 : 0))
        ReportViolation("TK_HasFileExist: the flag is not 1 on success and 0 after a failure");
      return rc;
    }
    case Op::kVerifyUserPin: return TK_VerifyUserPin(device, texts[0].get());
    case Op::kChangeUserPin: return TK_ChangeUserPin(device, texts[0].get(), texts[1].get());
    case Op::kReWriteUserPin: return TK_ReWriteUserPin(device, texts[0].get(), texts[1].get());
    case Op::kVerifySOPin: return TK_VerifySOPin(device, texts[0].get());
    case Op::kChangeSOPin: return TK_ChangeSOPin(device, texts[0].get(), texts[1].get());
    case Op::kGetSerial: {
      Output &serial = out(9);
      const int32_t rc = TK_GetSerial(device, null0 ? nullptr : reinterpret_cast<char *>(serial.get()));
      guard(serial, "the 9 bytes of the serial text");
      if (!null0 && rc == 0) {
        const std::string text = serial.text(9);
        const bool hex = std::all_of(text.begin(), text.begin() + 8,
                                     [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); });
        if (!hex || text[8] != '\0') ReportViolation("TK_GetSerial gave other than 8 upper-case hex digits");
      }
      // On a failure this output must stay as it was, unlike the sizes below, which must be set to
      // 0.
      if (!null0 && rc != 0 && !serial.UntouchedFrom(0)) ReportViolation("TK_GetSerial wrote its output on a failure");
      return rc;
    }
    case Op::kGetTotalSize:
    case Op::kGetFreeSize: {
      Output &size = out(4);
      uint32_t *p = null0 ? nullptr : size.as<uint32_t>();
      const int32_t rc = c.op == Op::kGetTotalSize ? TK_GetTotalSize(device, p) : TK_GetFreeSize(device, p);
      guard(size, "the size");
      if (!null0 && rc != 0 && size.value<uint32_t>() != 0) ReportViolation("a size other than 0 after a failure");
      if (!null0 && rc == 0 && c.op == Op::kGetTotalSize && size.value<uint32_t>() > 0xFFFF)
        ReportViolation("TK_GetTotalSize gave more than 16 bits");
      return rc;
    }
    case Op::kErase: return TK_Erase(device);
    case Op::kCheckStructure: return TK_CheckStructure(device);
    case Op::kRegAllCertToIE: return TK_RegAllCertToIE(device);
    case Op::kRegCertToIE: return TK_RegCertToIE(device, texts[0].get());
    case Op::kUnRegAllCertFromIE: return TK_UnRegAllCertFromIE(device);
    case Op::kUnRegCertFromIE: return TK_UnRegCertFromIE(device, texts[0].get());
    case Op::kEnumDevice: {
      Output &slots = out(16);
      Output &count = out(4);
      const int32_t rc = TK_EnumDevice(null0 ? nullptr : slots.as<int32_t>(), null1 ? nullptr : count.as<int32_t>());
      guard(slots, "the four slots");
      guard(count, "the count");
      if (!null1) {
        // The count is judged before it is used as a bound, so the loop never reads beyond the 16
        // bytes of the four slots.
        const int32_t n = count.value<int32_t>();
        if (n < 0 || n > 4) ReportViolation("TK_EnumDevice counted other than 0 to 4 slots");
        if (!null0 && n >= 0 && n <= 4) {
          for (int32_t i = 0; i < n; ++i) {
            // Starting previous at -1 lets slot 0 pass as the first entry. Slots 0 and 2 with
            // count 2 pass, and the buffer must then be untouched from byte 8 on; 2 and 2 would be
            // reported as not ascending.
            int32_t slot, previous = -1;
            std::memcpy(&slot, slots.get() + 4 * i, 4);
            if (i > 0) std::memcpy(&previous, slots.get() + 4 * (i - 1), 4);
            if (slot < 0 || slot > 3 || slot <= previous) ReportViolation("TK_EnumDevice: slots not ascending in 0..3");
          }
          if (!slots.UntouchedFrom(static_cast<size_t>(4 * n))) ReportViolation("TK_EnumDevice wrote beyond the count");
        }
      }
      return rc;
    }
    case Op::kGetPinInfo: {
      Output &value = out(4);
      const int32_t rc = TK_GetPinInfo(device, static_cast<int32_t>(c.numbers[0]), null0 ? nullptr : value.as<int32_t>());
      guard(value, "the value");
      if (!null0 && rc != 0 && !value.UntouchedFrom(0)) ReportViolation("TK_GetPinInfo changed its output on a failure");
      return rc;
    }
    case Op::kWaiteForChange: return TK_WaiteForChange(null0 ? nullptr : &WatchCallback);
    case Op::kClearSecureState: return TK_ClearSecureState();
    default: return 0;
  }
}

// Applies the rules that hold for each export, whatever the token answered: a known code, refusals
// in the right order, nothing left open and no PIN text where it does not belong. Run calls it
// after the traffic has been noted as supplied.
void Session::CheckAfter(const Call &c, int32_t rc, int32_t argumentCode, const Traffic &traffic) {
  const std::string name = OpName(c.op);
  const std::vector<int32_t> codes = CodesOf(c.op);
  if (std::find(codes.begin(), codes.end(), rc) == codes.end())
    ReportViolation(name + " returned " + std::to_string(rc) + ", not a code of its table");
  // Refused arguments take precedence over DeviceId 0. A create with size 65406 on DeviceId 0 must
  // answer 123, and neither a card nor a reader call may have been made. Only arguments that pass
  // lead to the demand for 103.
  if (argumentCode != 0) {
    if (rc != argumentCode)
      ReportViolation(name + " answered " + std::to_string(rc) + " to arguments its checks refuse with " +
                      std::to_string(argumentCode));
    if (traffic.commands != 0 || traffic.readerCalls != 0)
      ReportViolation(name + " reached the token before refusing its arguments");
  } else if (TakesDeviceId(c.op) && DeviceOf(c) == 0) {
    if (rc != 103) ReportViolation(name + " answered DeviceId 0 with " + std::to_string(rc) + ", not 103");
    if (traffic.commands != 0) ReportViolation(name + " opened a slot for DeviceId 0");
  }
  // TK_EnumDevice belongs here only when its count pointer is null; otherwise it may look at the
  // slots.
  const bool cardFree = c.op == Op::kDisconnectDev || c.op == Op::kWaiteForChange || c.op == Op::kClearSecureState ||
                        (c.op == Op::kEnumDevice && (c.nulls & 2));
  if (cardFree && traffic.commands != 0) ReportViolation(name + " sent card commands");
  // These counts cover what is open now, not what this call opened. As they are checked after each
  // export, a leak is reported under the name of the call that caused it.
  if (OpenHandles() != 0) ReportViolation(name + " left a card handle open");
  if (LiveReaderLists() != 0) ReportViolation(name + " left a reader list undestroyed");
  if (stand_ins::RegistryOpenKeyCount() != 0) ReportViolation(name + " left a registry key open");
  if (stand_ins::StoreOpenCount() != 0) ReportViolation(name + " left the store open");
  if (stand_ins::StoreContextCount() != 0) ReportViolation(name + " left a certificate context open");
  if (stand_ins::SystemLoadedCount() != 0) ReportViolation(name + " left a system library loaded");
  CheckPinCommands(traffic);
  for (const PinCheck &check : pinChecks_) CheckNoPin(check.where, check.bytes);
  // Emptied so that an output is judged once, against what had been supplied up to its own call.
  pinChecks_.clear();
  if (c.op == Op::kRegAllCertToIE || c.op == Op::kRegCertToIE || c.op == Op::kUnRegAllCertFromIE ||
      c.op == Op::kUnRegCertFromIE) {
    // Looks through the whole registry and store, records from the setup included. Those cause no
    // reports, because their names, data and containers were noted as supplied.
    for (const std::string &path : stand_ins::RegistryKeys()) {
      for (const stand_ins::RegistryValue &v : stand_ins::RegistryValues(path)) {
        CheckNoPinInParts("a registry value", v.name);
        CheckNoPinInParts("a registry value", v.data);
      }
    }
    for (const stand_ins::StoreCert &cert : stand_ins::StoreCerts()) {
      std::string container;
      // Reverses Widened: the low byte of each unit is kept, so the separator 0x00FF becomes 0xFF
      // again and the name can be split.
      for (char16_t unit : cert.containerName) container.push_back(static_cast<char>(unit & 0xFF));
      CheckNoPinInParts("a certificate's container name", container);
    }
  }
}

void RunSession(Tape &callsTape, Tape *answers, bool recording, const std::vector<Call> *recordedCalls,
                std::vector<int32_t> *results, const Setup *recordedSetup) {
  Setup setup;
  if (recordedSetup != nullptr) setup = *recordedSetup;
  TransferSetup(callsTape, setup);
  Session session(setup, answers, recording);
  for (size_t i = 0; i < kMaxCalls; ++i) {
    Call call;
    if (recordedCalls != nullptr) {
      // A recorded list ends with its last call and a replay with the end of the tape. Both stop
      // at kMaxCalls, so calls from the 49th on are neither recorded nor run.
      if (i >= recordedCalls->size()) break;
      call = (*recordedCalls)[i];
    } else if (callsTape.exhausted()) {
      break;
    }
    // Comes before Run in both directions: on replay it fills the call that is about to be made,
    // and when recording it writes the same call to the tape.
    TransferCall(callsTape, call);
    const int32_t rc = session.Run(call);
    if (results != nullptr) results->push_back(rc);
  }
}

}  // namespace

void RunInput(const uint8_t *data, size_t size) {
  // The answers are passed on by address, so tapes has to stay alive until the session has ended
  // and uninstalled the token.
  fuzz_tape::TwoTapes tapes = fuzz_tape::SplitInput(data, size);
  RunSession(tapes.first, &tapes.second, false, nullptr, nullptr, nullptr);
}

// Gives one code per call in order, with 0 for operations that are not exports. Comparing them
// with the results of RecordSession shows whether a recording replays alike.
std::vector<int32_t> ReplayResults(const uint8_t *data, size_t size) {
  std::vector<int32_t> results;
  fuzz_tape::TwoTapes tapes = fuzz_tape::SplitInput(data, size);
  RunSession(tapes.first, &tapes.second, false, nullptr, &results, nullptr);
  return results;
}

std::vector<uint8_t> RecordSession(const Setup &setup, const std::vector<Call> &calls, std::vector<int32_t> *results) {
  Tape callsTape;
  Tape answers;
  RunSession(callsTape, &answers, true, &calls, results, &setup);
  // The tapes are joined only after RunSession has returned, when the session's destructor has
  // run. The result has the form that SplitInput takes apart, so it can be given to RunInput or
  // ReplayResults as it is.
  return fuzz_tape::JoinTapes(callsTape.recorded(), answers.recorded());
}

}  // namespace hostile
