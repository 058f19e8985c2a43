// The card traffic and result of every export that reaches the token, first
// without a fault, then with each of its first 40 counted commands failed in
// each of the three ways of the fault sweeps (a status word, a negative
// result, the token pulled just before the command). The transcript goes to
// the standard output; tests/faults/card_traffic.txt is the transcript of the
// default build settings, and the test card_traffic_transcript compares the
// two, so that a change of any command sequence or result is a deliberate
// one (tests/faults/record_traffic.sh writes the file anew).
//
// The transcript is the same natively and through QK_KeyDev.dll under Wine.
// Two things in it are not the library's to choose and are masked: the
// card's challenge and the MAC of the key-write command computed over it.
// Handles are numbered in the order they appear within one run.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults/token_state.h"
#include "support/hex.h"
#include "support/keydev_functions.h"
#include "vtoken_control.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include "support/keydev_dll.h"
#else
#include "platform/library_entry.h"
#endif

namespace {

constexpr uint32_t kDeviceId = 0x5EE9F00D;
constexpr char kReaderName[] = "QKVT\\Sweep Reader\\FaultSweep";
// The same four bytes as kDeviceId, highest first: 0x5EE9F00D is 5E E9 F0 0D. The two must be
// changed together.
constexpr uint8_t kSerial[4] = {0x5E, 0xE9, 0xF0, 0x0D};
constexpr char kUserPin[] = "123456";
constexpr char kSoPin[] = "12345678";
constexpr uint32_t kMaxFaultedCommand = 40;

// The files of the ready store: FileId, the condition of all three
// operations, size. The fourth is deleted, for a create to reuse.
struct StoreFile {
  uint32_t fileId;
  uint32_t condition;
  uint32_t size;
};
constexpr StoreFile kFree = {0x0101, QK_ACCESS_FREE, 300};
constexpr StoreFile kUserFile = {0x0102, QK_ACCESS_USER_PIN, 200};
constexpr StoreFile kSoFile = {0x0103, QK_ACCESS_SO_PIN, 100};
// Its 100 bytes are enough for the create of 90 that is to reuse the entry, and too few for the
// create of 3000 that is to make a new data file.
constexpr StoreFile kDeleted = {0x0104, QK_ACCESS_FREE, 100};

// Certificate files whose bytes do not decode: the walks read them and
// publish nothing.
const uint8_t kNotACert[] = "not a certificate";

// The functions under test, which every case calls through this one table. main fills it before
// BuildTokens runs.
KeyDevFunctions f;
#if defined(_WIN32)
KeyDevDll dll;
#endif

// Three stages of one token, saved by BuildTokens: absent has a container but no file store, ready
// has three files and one deleted entry, and directoryOnly is ready after TK_Erase. In absent it
// is the store that is missing, not the token.
sweep::SavedImage absent, ready, directoryOnly;

// Bytes rise by 3 and wrap at 256: seed 0x80 gives 80 83 86, and so on up to FE, then 01.
// Different seeds give different first bytes, so the contents of two files can be told apart in
// the transcript.
std::vector<uint8_t> Content(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 3 * i);
  return v;
}

// Hands ok back so that checks can be chained with ||, stopping at the first failure. The message
// goes to stderr because stdout carries the transcript.
bool Check(bool ok, const char *what) {
  if (!ok) std::fprintf(stderr, "traffic_record: %s failed\n", what);
  return ok;
}

// Each image is built on the one before it, so the order matters: absent must be saved before the
// first TK_CreateFile, and ready before TK_Erase empties the store.
bool BuildTokens() {
  VtClearFaults();
  if (!Check(VtResetFolder(0) == VT_OK, "VtResetFolder") ||
      !Check(VtPlugTokenEx(0, kDeviceId, kSerial, kReaderName) == VT_OK, "VtPlugTokenEx") ||
      !Check(VtPersonalise(0, kUserPin, kSoPin) == VT_OK, "VtPersonalise") ||
      !Check(VtPutContainer(0, 0, 0, "SweepBox", kNotACert, sizeof kNotACert, kNotACert, 10) == VT_OK,
             "VtPutContainer") ||
      !Check(absent.Save(), "saving the token without a store"))
    return false;
  f.DisconnectDev(1);
  // Both PINs are proven first because kUserFile and kSoFile are written below under their own PIN
  // conditions.
  if (!Check(f.VerifyUserPin(kDeviceId, kUserPin) == QK_OK, "TK_VerifyUserPin") ||
      !Check(f.VerifySOPin(kDeviceId, kSoPin) == QK_OK, "TK_VerifySOPin"))
    return false;
  uint8_t seed = 1;
  for (const StoreFile *file : {&kFree, &kUserFile, &kSoFile, &kDeleted}) {
    const uint32_t c = file->condition;
    const std::vector<uint8_t> content = Content(file->size, seed++);
    if (!Check(f.CreateFile(kDeviceId, file->fileId, c, c, c, file->size) == QK_OK, "TK_CreateFile") ||
        !Check(f.WriteFile(kDeviceId, file->fileId, content.data(), static_cast<int32_t>(content.size())) == QK_OK,
               "TK_WriteFile"))
      return false;
  }
  // Deleted after all four files are made; deleted any earlier, its entry could be taken by a
  // later create.
  if (!Check(f.DeleteFile(kDeviceId, kDeleted.fileId) == QK_OK, "TK_DeleteFile")) return false;
  f.DisconnectDev(1);
  if (!Check(ready.Save(), "saving the ready store")) return false;
  if (!Check(f.Erase(kDeviceId) == QK_OK, "TK_Erase") || !Check(directoryOnly.Save(), "saving the erased store"))
    return false;
  VtClearFaults();
  return true;
}

// One call of the transcript with the token state it starts from. The image pointers refer to the
// globals above, which BuildTokens must have filled before a case runs; a null prepare means that
// the call needs no session values.
struct Case {
  const char *name;
  const sweep::SavedImage *image;
  std::function<void()> prepare;  // session values the call needs
  std::function<int32_t()> call;
};

void VerifyUser() { f.VerifyUserPin(kDeviceId, kUserPin); }
void VerifySo() { f.VerifySOPin(kDeviceId, kSoPin); }
void RegisterAll() { f.RegAllCertToIE(kDeviceId); }

std::function<int32_t()> Write(const StoreFile &file) {
  // The file is captured by reference, so it must outlive the returned function, as the constants
  // at the top do.
  return [&file] {
    // 400 bytes cover the largest file written here, kFree with 300; file.size of them are passed.
    // The seed 0x80 keeps them different from what BuildTokens wrote with seeds 1 to 4.
    static const std::vector<uint8_t> kNew = Content(400, 0x80);
    return f.WriteFile(kDeviceId, file.fileId, kNew.data(), static_cast<int32_t>(file.size));
  };
}

std::function<int32_t()> Read(const StoreFile &file) {
  // The bytes read are dropped with the buffer. What the transcript shows of them are the card
  // responses in the log.
  return [&file] {
    std::vector<uint8_t> buffer(file.size + 128);
    int32_t length = 0;
    return f.ReadFile(kDeviceId, file.fileId, buffer.data(), &length);
  };
}

int32_t FreeSize() {
  uint32_t size = 0;
  return f.GetFreeSize(kDeviceId, &size);
}

// The order here is the order of the transcript. Since each run starts from a restored image, a
// changed PIN or an erased store does not reach the next case, and a new case needs no cleanup of
// the token.
std::vector<Case> Cases() {
  return {
      {"TK_ConnectDev", &ready, nullptr, [] {
         uint32_t id = 0;
         return f.ConnectDev(0, &id);
       }},
      {"TK_DisconnectDev", &ready, nullptr, [] { return f.DisconnectDev(1); }},
      {"TK_EnumDevice", &ready, nullptr, [] {
         int32_t slots[4] = {}, count = 0;
         return f.EnumDevice(slots, &count);
       }},
      {"TK_GetSerial", &ready, nullptr, [] {
         char serial[9] = {};
         return f.GetSerial(kDeviceId, serial);
       }},
      {"TK_GetTotalSize", &ready, nullptr, [] {
         uint32_t size = 0;
         return f.GetTotalSize(kDeviceId, &size);
       }},
      {"TK_CheckStructure", &ready, nullptr, [] { return f.CheckStructure(kDeviceId); }},
      {"TK_CheckStructure, no store", &absent, nullptr, [] { return f.CheckStructure(kDeviceId); }},
      {"TK_VerifyUserPin", &ready, nullptr, [] { return f.VerifyUserPin(kDeviceId, kUserPin); }},
      {"TK_VerifyUserPin, wrong", &ready, nullptr, [] { return f.VerifyUserPin(kDeviceId, "654321"); }},
      {"TK_ChangeUserPin", &ready, nullptr, [] { return f.ChangeUserPin(kDeviceId, kUserPin, "246810"); }},
      {"TK_ReWriteUserPin", &ready, nullptr, [] { return f.ReWriteUserPin(kDeviceId, kSoPin, "13579"); }},
      {"TK_VerifySOPin", &ready, nullptr, [] { return f.VerifySOPin(kDeviceId, kSoPin); }},
      {"TK_VerifySOPin, wrong", &ready, nullptr, [] { return f.VerifySOPin(kDeviceId, "87654321"); }},
      {"TK_ChangeSOPin", &ready, nullptr, [] { return f.ChangeSOPin(kDeviceId, kSoPin, "OtherSo"); }},
      {"TK_GetPinInfo, user", &ready, nullptr, [] {
         int32_t value = 0;
         return f.GetPinInfo(kDeviceId, 0, &value);
       }},
      {"TK_GetPinInfo, SO", &ready, nullptr, [] {
         int32_t value = 0;
         return f.GetPinInfo(kDeviceId, 1, &value);
       }},
      {"TK_CreateFile, a new data file", &ready, nullptr,
       [] { return f.CreateFile(kDeviceId, 0x0201, 0, 0, 0, 3000); }},
      {"TK_CreateFile, a deleted entry reused", &ready, nullptr,
       [] { return f.CreateFile(kDeviceId, 0x0202, 0, 2, 0, 90); }},
      {"TK_CreateFile, the store made first", &absent, nullptr,
       [] { return f.CreateFile(kDeviceId, 0x0203, 0, 0, 0, 50); }},
      {"TK_CreateFile, the DirectoryFile made first", &directoryOnly, nullptr,
       [] { return f.CreateFile(kDeviceId, 0x0204, 0, 0, 0, 50); }},
      {"TK_CreateFile, the FileId exists", &ready, nullptr,
       [] { return f.CreateFile(kDeviceId, kFree.fileId, 0, 0, 0, 50); }},
      {"TK_WriteFile, free", &ready, nullptr, Write(kFree)},
      {"TK_WriteFile, under the user PIN", &ready, VerifyUser, Write(kUserFile)},
      {"TK_WriteFile, under the SO PIN", &ready, VerifySo, Write(kSoFile)},
      {"TK_WriteFile, no PIN proven", &ready, nullptr, Write(kUserFile)},
      {"TK_ReadFile, free", &ready, nullptr, Read(kFree)},
      {"TK_ReadFile, under the user PIN", &ready, VerifyUser, Read(kUserFile)},
      {"TK_ReadFile, under the SO PIN", &ready, VerifySo, Read(kSoFile)},
      {"TK_DeleteFile, free", &ready, nullptr, [] { return f.DeleteFile(kDeviceId, kFree.fileId); }},
      {"TK_DeleteFile, under the SO PIN", &ready, VerifySo, [] { return f.DeleteFile(kDeviceId, kSoFile.fileId); }},
      {"TK_DeleteFile, absent", &ready, nullptr, [] { return f.DeleteFile(kDeviceId, 0x0999); }},
      {"TK_HasFileExist", &ready, nullptr, [] {
         int32_t exists = 0;
         return f.HasFileExist(kDeviceId, kUserFile.fileId, &exists);
       }},
      {"TK_HasFileExist, absent", &ready, nullptr, [] {
         int32_t exists = 0;
         return f.HasFileExist(kDeviceId, 0x0999, &exists);
       }},
      {"TK_GetFreeSize, ready", &ready, nullptr, FreeSize},
      {"TK_GetFreeSize, directory only", &directoryOnly, nullptr, FreeSize},
      {"TK_GetFreeSize, no store", &absent, nullptr, FreeSize},
      {"TK_Erase", &ready, nullptr, [] { return f.Erase(kDeviceId); }},
      {"TK_Erase, no store", &absent, nullptr, [] { return f.Erase(kDeviceId); }},
      {"TK_RegAllCertToIE", &ready, nullptr, [] { return f.RegAllCertToIE(kDeviceId); }},
      {"TK_RegCertToIE", &ready, nullptr, [] { return f.RegCertToIE(kDeviceId, "Sweep Subject"); }},
      {"TK_UnRegAllCertFromIE", &ready, RegisterAll, [] { return f.UnRegAllCertFromIE(kDeviceId); }},
      {"TK_UnRegCertFromIE", &ready, RegisterAll, [] { return f.UnRegCertFromIE(kDeviceId, "Sweep Subject"); }},
      {"TK_ClearSecureState", &ready, nullptr, [] { return f.ClearSecureState(); }},
  };
}

enum class FaultKind { kNone, kStatusWord, kNegativeResult, kTokenPulled };

// These texts are printed into the transcript, so rewording one changes the output that is
// compared.
const char *KindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kNone: return "without a fault";
    case FaultKind::kStatusWord: return "status word 6F00";
    case FaultKind::kNegativeResult: return "negative result";
    case FaultKind::kTokenPulled: return "token pulled";
  }
  return "?";
}

// Fails the command numbered k, counting from 1. Without a fault k is not used, and Record passes
// 0.
void Arm(FaultKind kind, uint32_t k) {
  switch (kind) {
    case FaultKind::kNone: break;
    case FaultKind::kStatusWord: VtFailCommand(k, 0x6F00); break;
    case FaultKind::kNegativeResult: VtFailCommandResult(k, -1); break;
    case FaultKind::kTokenPulled: VtPullCardAtCommand(k); break;
  }
}

// Finds the key-write command by its first two bytes, 84 D4. The minimum of 28 bytes also protects
// the masking in LoggedLines, which cuts the hex text at position 56 and would throw on a shorter
// one.
bool IsKeyWrite(const VtLogRecord &r) {
  return r.op == VT_OP_COS_TRANSMIT && r.dataLength >= 28 && r.data[0] == 0x84 && r.data[1] == 0xD4;
}

// One line per logged call; handles by their order of appearance.
std::vector<std::string> LoggedLines() {
  std::vector<std::string> lines;
  // Starts empty for each run, so the numbering does too, and lines of two runs can be compared
  // although the raw handle values may differ.
  std::map<uint32_t, int> handles;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    if (VtLogGet(i, &r) != VT_OK) continue;
    std::string line = r.name;
    if (r.handle != 0) {
      // The size is taken before the insertion, so the first handle becomes 1. emplace leaves a
      // known handle as it is: the handles 70, 90, 70 print as h1, h2, h1.
      auto found = handles.emplace(r.handle, static_cast<int>(handles.size()) + 1).first;
      line += " h" + std::to_string(found->second);
    }
    for (uint32_t a = 0; a < r.argCount && a < 6; ++a) line += " " + std::to_string(r.args[a]);
    if (r.dataLength > 0) {
      std::string data = qk_test::Hex(r.data, r.dataLength);
      // Two hex digits stand for one byte, so positions 48 to 55 are bytes 24 to 27, the four of
      // the MAC. Anything after them is kept.
      if (IsKeyWrite(r)) data = data.substr(0, 48) + "<mac>" + data.substr(56);
      line += " data=" + data;
    }
    line += " -> " + std::to_string(r.result);
    if (r.hasSw) {
      char sw[8];
      std::snprintf(sw, sizeof sw, "%04X", static_cast<unsigned>(r.sw));
      line += " sw=" + std::string(sw);
    }
    // The challenge is replaced whole, while its command, result and status word stay in the line.
    if (r.responseLength > 0)
      line += " response=" + (r.op == VT_OP_COS_GET_CHALLENGE ? std::string("<challenge>")
                                                                : qk_test::Hex(r.response, r.responseLength));
    lines.push_back(line);
  }
  return lines;
}

struct Run {
  int32_t result;
  std::vector<std::string> lines;
  // The commands counted during the call. Record uses the figure of the fault-free run to decide
  // how many commands to fail.
  uint32_t counted;
};

// Runs the call once on a freshly restored token, with the fault armed as the last step before it.
// Restoring, disconnecting and preparing thus happen without faults, and the disconnect at the end
// closes what the call left connected.
Run RunOnce(const Case &c, FaultKind kind, uint32_t k) {
  VtClearFaults();
  if (!c.image->Restore()) std::fprintf(stderr, "traffic_record: restoring the token failed\n");
  f.DisconnectDev(1);
  if (c.prepare) c.prepare();
  // prepare may have sent commands of its own. Clearing after it makes the count and the log begin
  // with the call, so that k means the k-th command of the call itself.
  VtClearFaults();
  VtLogClear();
  Arm(kind, k);
  Run run;
  run.result = c.call();
  // The count and the log are read before the cleanup below, whose disconnect would otherwise add
  // to them.
  run.counted = VtCommandCount();
  run.lines = LoggedLines();
  VtClearFaults();
  // A pulled token goes back into its slot before the closing disconnect, and no case leaves the
  // slot empty for the next.
  if (VtTokenPresent(0) == 0) VtPlugBackToken(0, 0);
  f.DisconnectDev(1);
  return run;
}

void Print(const char *text) { std::fputs(text, stdout); }

void PrintLines(const std::vector<std::string> &lines, size_t from) {
  for (size_t i = from; i < lines.size(); ++i) {
    Print("  ");
    Print(lines[i].c_str());
    Print("\n");
  }
}

void Record(const Case &c) {
  Print("# ");
  Print(c.name);
  Print("\n");
  // The fault-free run serves twice: its count bounds the faults, and its lines are what each
  // faulted run is compared with.
  const Run clean = RunOnce(c, FaultKind::kNone, 0);
  std::printf("%s: %d\n", KindName(FaultKind::kNone), static_cast<int>(clean.result));
  PrintLines(clean.lines, 0);
  // A call of 7 commands is run 21 more times, 7 for each kind of fault; one of 60 commands stops
  // at 40 and is run 120 more times.
  const uint32_t faulted = clean.counted < kMaxFaultedCommand ? clean.counted : kMaxFaultedCommand;
  for (FaultKind kind : {FaultKind::kStatusWord, FaultKind::kNegativeResult, FaultKind::kTokenPulled}) {
    for (uint32_t k = 1; k <= faulted; ++k) {
      const Run run = RunOnce(c, kind, k);
      // The calls before the faulted command are those of the run without a
      // fault; only where they are not is the whole run printed.
      size_t same = 0;
      while (same < run.lines.size() && same < clean.lines.size() && run.lines[same] == clean.lines[same]) ++same;
      std::printf("%s at %u: %d, as without a fault for %zu calls\n", KindName(kind), static_cast<unsigned>(k),
                  static_cast<int>(run.result), same);
      // If the first 7 calls match, printing starts with the eighth, at index 7. A run that is
      // equal to the fault-free one, or that just stops earlier, prints no lines here.
      PrintLines(run.lines, same);
    }
  }
}

}  // namespace

// The exit code tells whether the recording worked, not whether the results were right: a failed
// call is just a line in the transcript. It is 1 when the DLL does not load, the tokens cannot be
// built, or a handle is still open at the end.
int main() {
#if defined(_WIN32)
  // In text mode Windows would write each \n as \r\n, and the transcript would differ from the
  // native one.
  _setmode(_fileno(stdout), _O_BINARY);
  if (!dll.Load()) {
    std::fprintf(stderr, "traffic_record: QK_KeyDev.dll did not load\n");
    return 1;
  }
  f = dll;
#else
  // The linked library is attached by an explicit call before its functions are taken; the DLL
  // branch has no such step.
  qk::LibraryAttach();
  f = LinkedKeyDev();
#endif
  if (!BuildTokens()) return 1;
  for (const Case &c : Cases()) Record(c);
  // Restoring an image undoes changes on the token alone. Certificate registrations are withdrawn
  // through the library, here from the ready token.
  ready.Restore();
  f.UnRegAllCertFromIE(kDeviceId);
  std::fflush(stdout);
  // Checked after all faulted runs, so a handle that some error path left open turns the whole
  // recording into a failure.
  return VtOpenHandleCount() == 0 ? 0 : 1;
}
