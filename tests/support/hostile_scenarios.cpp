/*
 * Builds the scripted sessions and the token state they are recorded against. Small builders each
 * fill part of a Call and return it by value, so they nest: On picks the operation and device, and
 * WithNumbers, WithTexts and Nulls add to it. Scenarios strings such calls into named lists, each
 * paired with a Setup that starts from BaseSetup. PrepareVirtualToken plugs tokens under the same
 * device ids, names and serial that the Setup and the left-over records use, so the two must
 * change together.
 */
#include "support/hostile_scenarios.h"

#include "vtoken_control.h"

namespace hostile {
namespace {

constexpr uint8_t kTokenA = 0;  // Call::device: Setup::deviceIds[0]
constexpr uint8_t kTokenB = 1;
constexpr uint8_t kNoDevice = 2;  // DeviceId 0
constexpr uint8_t kAbsentDevice = 3;  // a DeviceId no token reports
// Bits of Call::nulls: 1 makes the first pointer argument null, 2 the second. They can be
// combined, and the session tests them separately.
constexpr uint8_t kNull0 = 1, kNull1 = 2;

Call On(Op op, uint8_t device = kTokenA) {
  Call c;
  c.op = op;
  c.device = device;
  return c;
}
// Fills numbers from index 0 in the order the operation reads them. The length of the list is not
// checked, so it must fit the array; the longest list here is the five of Create.
Call WithNumbers(Call c, std::initializer_list<uint32_t> numbers) {
  size_t i = 0;
  for (uint32_t n : numbers) c.numbers[i++] = n;
  return c;
}
// Sets nulls as well as the texts, so a Nulls call has to wrap this one, not sit inside it, to
// have effect.
Call WithTexts(Call c, const std::string &first, const std::string &second = std::string(), uint8_t nulls = 0) {
  c.texts[0] = first;
  c.texts[1] = second;
  c.nulls = nulls;
  return c;
}
Call Nulls(Call c, uint8_t nulls) {
  c.nulls = nulls;
  return c;
}
// The number order is the argument order of TK_CreateFile: file id, the delete, read and write
// conditions, then the size. The argument checks accept conditions 0 to 2 and sizes up to 65405.
Call Create(uint32_t fileId, uint32_t del, uint32_t read, uint32_t write, uint32_t size, uint8_t device = kTokenA) {
  return WithNumbers(On(Op::kCreateFile, device), {fileId, del, read, write, size});
}
// Keeps the claimed length whole but gives at most 64 bytes of content, so a length of 0xFFFFFFFF
// still makes a small call. The session fills the rest with its own pattern: for length 129, bytes
// 0 to 63 are letters and bytes 64 to 128 come from the pattern.
Call Write(uint32_t fileId, uint32_t length, uint8_t device = kTokenA) {
  Call c = WithNumbers(On(Op::kWriteFile, device), {fileId, length});
  for (uint32_t i = 0; i < length && i < 64; ++i) c.data.push_back(static_cast<uint8_t>('a' + i % 26));
  return c;
}
Call Read(uint32_t fileId, uint8_t nulls = 0, uint8_t device = kTokenA) {
  return Nulls(WithNumbers(On(Op::kReadFile, device), {fileId}), nulls);
}
Call FileOp(Op op, uint32_t fileId, uint8_t device = kTokenA) { return WithNumbers(On(op, device), {fileId}); }
Call Pin(Op op, const std::string &first, const std::string &second = std::string(), uint8_t device = kTokenA) {
  return WithTexts(On(op, device), first, second);
}

constexpr char kNameA[] = "QKVT\\Reader A\\TokenA";
constexpr char kNameB[] = "QKVT\\Reader B\\TokenB";
// Written as upper-case hex this is 514B3C4D, the serial text that the left-over records in
// Scenarios spell out. Changing these bytes means changing those records too.
constexpr uint8_t kSerialA[4] = {0x51, 0x4B, 0x3C, 0x4D};

Setup BaseSetup() {
  Setup s;
  s.deviceNames = {kNameA, kNameB};
  s.deviceIds[0] = kScenarioDeviceA;
  s.deviceIds[1] = kScenarioDeviceB;
  return s;
}

}  // namespace

// Faults and folder are cleared before anything is plugged in, and the log last, so that the
// preparation itself leaves no entries in it.
void PrepareVirtualToken(const std::vector<std::vector<uint8_t>> &certs) {
  VtClearFaults();
  VtResetFolder(0);
  VtPlugTokenEx(0, kScenarioDeviceA, kSerialA, kNameA);
  VtPersonalise(0, "123456", "12345678");
  VtPlugTokenEx(2, kScenarioDeviceB, nullptr, kNameB);
  if (!certs.empty()) {
    const std::vector<uint8_t> &first = certs[0];
    // A single certificate serves for both places; with none, no container is put on the token.
    const std::vector<uint8_t> &second = certs.size() > 1 ? certs[1] : certs[0];
    VtPutContainer(0, 0, 0, "Keys", first.data(), static_cast<uint32_t>(first.size()), second.data(),
                   static_cast<uint32_t>(second.size()));
    VtSetApplicationPresent(0, 1, 1);
    VtPutContainer(0, 1, 1, "MoreKeys", nullptr, 0, second.data(), static_cast<uint32_t>(second.size()));
  }
  VtLogClear();
}

std::vector<Scenario> Scenarios(const std::vector<std::vector<uint8_t>> &certs,
                                const std::vector<std::string> &subjects) {
  std::vector<Scenario> all;
  const Setup base = BaseSetup();

  // Slots 0 and 2 hold tokens and slot 1 is empty, so the three connects cover both outcomes. The
  // later calls add a DeviceId that no token has and DeviceId 0.
  all.push_back({"devices", base,
                 {Nulls(On(Op::kEnumDevice), 0), Nulls(On(Op::kEnumDevice), kNull0),
                  Nulls(WithNumbers(On(Op::kConnectDev), {0}), 0), Nulls(WithNumbers(On(Op::kConnectDev), {1}), 0),
                  Nulls(WithNumbers(On(Op::kConnectDev), {2}), 0), Nulls(On(Op::kGetSerial), 0),
                  Nulls(On(Op::kGetTotalSize), 0), Nulls(WithNumbers(On(Op::kGetPinInfo), {0}), 0),
                  Nulls(WithNumbers(On(Op::kGetPinInfo), {1}), 0), On(Op::kCheckStructure),
                  Nulls(On(Op::kGetSerial, kTokenB), 0), Nulls(On(Op::kGetTotalSize, kAbsentDevice), 0),
                  On(Op::kDisconnectDev), On(Op::kDisconnectDev, kNoDevice)}});

  // The last file is created with 80 bytes and then written with 129, so the write asks for more
  // than the size given at creation. File 0x1234 is asked for both before and after its deletion.
  all.push_back({"files", base,
                 {Pin(Op::kVerifyUserPin, "123456"), Create(0x1234, 0, 0, 0, 100), Write(0x1234, 20),
                  Read(0x1234, kNull0), Read(0x1234), Nulls(FileOp(Op::kHasFileExist, 0x1234), 0),
                  Nulls(On(Op::kGetFreeSize), 0), Create(7, 2, 2, 2, 300), Write(7, 200), Read(7),
                  FileOp(Op::kDeleteFile, 0x1234), Nulls(FileOp(Op::kHasFileExist, 0x1234), 0),
                  Create(0x4321, 0, 0, 0, 80), Write(0x4321, 129), Read(0x4321), Nulls(On(Op::kGetFreeSize), 0)}});

  all.push_back({"protected files", base,
                 {Create(1, 1, 2, 1, 50), Write(1, 10), Pin(Op::kVerifySOPin, "12345678"), Write(1, 10), Read(1),
                  Pin(Op::kVerifyUserPin, "000000"), Read(1), Pin(Op::kVerifyUserPin, "123456"), Read(1),
                  FileOp(Op::kDeleteFile, 1), On(Op::kDisconnectDev), Create(2, 2, 0, 0, 10),
                  FileOp(Op::kDeleteFile, 2)}});

  // Each successful change is undone within the list: the user PIN goes to 654321 and back through
  // the SO PIN, and the SO PIN goes to 87654321 and back. "bad" has three characters, a length the
  // SO PIN check accepts, so it reaches the token and is not refused as an argument.
  all.push_back({"pins", base,
                 {Pin(Op::kChangeUserPin, "123456", "654321"), Pin(Op::kVerifyUserPin, "654321"),
                  Pin(Op::kReWriteUserPin, "12345678", "123456"), Pin(Op::kVerifyUserPin, "123456"),
                  Pin(Op::kVerifySOPin, "12345678"), Pin(Op::kChangeSOPin, "12345678", "87654321"),
                  Pin(Op::kVerifySOPin, "87654321"), Pin(Op::kChangeSOPin, "87654321", "12345678"),
                  Pin(Op::kVerifySOPin, "bad"), Pin(Op::kChangeUserPin, "000000", "111111")}});

  std::vector<Call> certCalls = {On(Op::kRegAllCertToIE), On(Op::kUnRegAllCertFromIE), On(Op::kUnRegAllCertFromIE)};
  // For each subject a removal under another name comes between two registrations, so the second
  // registration finds the first one's records still there.
  for (const std::string &subject : subjects) {
    certCalls.push_back(Nulls(WithTexts(On(Op::kRegCertToIE), subject), 0));
    certCalls.push_back(Nulls(WithTexts(On(Op::kUnRegCertFromIE), "Nobody"), 0));
    certCalls.push_back(Nulls(WithTexts(On(Op::kRegCertToIE), subject), 0));
    certCalls.push_back(Nulls(WithTexts(On(Op::kUnRegCertFromIE), subject), 0));
  }
  certCalls.push_back(On(Op::kRegAllCertToIE, kTokenB));
  certCalls.push_back(On(Op::kUnRegAllCertFromIE, kTokenB));
  all.push_back({"certificates", base, certCalls});

  // Records and certificates another session left behind.
  Setup left = base;
  left.registry.push_back({0, "", "DevSN", 1, "514B3C4D"});
  // The literal is split after \xFF because a hex escape takes in as many hex digits as follow;
  // joined, it would swallow 514B3C4D.
  left.registry.push_back({0, "", "Keys\xFF" "514B3C4D", 1, "Keys\xFF" "514B3C4D"});
  left.registry.push_back({0, "", "binary", 3, "\x01\x02"});
  for (const std::vector<uint8_t> &der : certs) {
    // Info 7 sets the three bits for key information, container and provider. Each certificate is
    // stored twice under the same container name, once with the library's provider and once with
    // another, so that a removal meets both.
    left.store.push_back({der, 7, "Keys\xFF" "514B3C4D", true, ""});
    left.store.push_back({der, 7, "Keys\xFF" "514B3C4D", false, "Another Provider"});
  }
  all.push_back({"records left behind", left,
                 {On(Op::kUnRegAllCertFromIE), On(Op::kRegAllCertToIE),
                  Nulls(WithTexts(On(Op::kUnRegCertFromIE), subjects.empty() ? "x" : subjects[0]), 0)}});

  // File 10 is created twice to meet the duplicate case, and file 12 has size 0. After the second
  // erase, file 11 is looked up again and a new file is written and read.
  all.push_back({"store maintenance", base,
                 {On(Op::kErase), On(Op::kCheckStructure), Create(10, 0, 0, 0, 16), Create(11, 0, 0, 0, 2048),
                  Create(12, 0, 0, 0, 0), Nulls(On(Op::kGetFreeSize), 0), Create(10, 0, 0, 0, 16), On(Op::kErase),
                  Nulls(On(Op::kGetFreeSize), 0), Nulls(FileOp(Op::kHasFileExist, 11), 0), Create(13, 0, 0, 0, 5),
                  Write(13, 3), Read(13)}});

  // The 2 is the number of sleeps the watch is given before the reader library is detached. The
  // second watch passes a null callback, for which no listing may be taken.
  all.push_back({"watch and secure state",
                 base,
                 {Nulls(WithNumbers(On(Op::kWaiteForChange), {2}), 0), On(Op::kClearSecureState),
                  Nulls(On(Op::kWaiteForChange), kNull0), Nulls(On(Op::kEnumDevice), 0)}});

  // Values just past the limits, each refused before the token is reached: 65406 is one more than
  // the largest size, and the PIN texts have 1 and 17 characters. Create with 65405 is within the
  // limit, so there it is DeviceId 0 that decides and the answer is 103.
  all.push_back({"arguments",
                 base,
                 {Create(0x10000, 0, 0, 0, 1), Create(1, 3, 0, 0, 1), Create(1, 0, 0, 0, 65406),
                  Create(1, 0, 0, 0, 65405, kNoDevice), Nulls(Write(1, 0xFFFFFFFF), 0), Nulls(Write(1, 65536), 0),
                  Nulls(Write(1, 4), kNull0), Read(1, kNull1), Nulls(FileOp(Op::kHasFileExist, 1), kNull0),
                  FileOp(Op::kDeleteFile, 0xFFFFFFFF), WithTexts(On(Op::kVerifyUserPin), "", "", kNull0),
                  Pin(Op::kVerifyUserPin, "1"), Pin(Op::kVerifyUserPin, "12345678901234567"),
                  Pin(Op::kReWriteUserPin, "", "123456"), Pin(Op::kChangeSOPin, "12345678", ""),
                  Nulls(On(Op::kGetSerial), kNull0), Nulls(On(Op::kGetTotalSize), kNull0),
                  Nulls(On(Op::kGetFreeSize), kNull0), Nulls(On(Op::kGetPinInfo), kNull0),
                  WithTexts(On(Op::kRegCertToIE), "", "", kNull0), WithTexts(On(Op::kUnRegCertFromIE), "", "", kNull0),
                  Nulls(WithNumbers(On(Op::kConnectDev), {0}), kNull0), Nulls(On(Op::kEnumDevice), kNull1),
                  On(Op::kErase, kNoDevice), Pin(Op::kVerifyUserPin, "123456", "", kNoDevice),
                  Nulls(WithNumbers(On(Op::kConnectDev), {0xFFFFFFFF}), 0)}});

  Setup noReader = base;
  noReader.readerMode = ReaderMode::kAbsent;
  // Bit 1 takes away Schannel.dll and bit 8 one function of wininet.dll, which leaves
  // TK_ClearSecureState no system call to make. Reattaching with 0 later brings the reader library
  // back as present.
  noReader.system = 1 | 8;
  all.push_back({"no reader library", noReader,
                 {On(Op::kRegAllCertToIE), On(Op::kUnRegAllCertFromIE), Nulls(WithNumbers(On(Op::kWaiteForChange), {1}), 0),
                  On(Op::kClearSecureState), WithNumbers(On(Op::kReattachReader), {0}), On(Op::kRegAllCertToIE)}});

  all.push_back({"second token", base,
                 {Nulls(WithNumbers(On(Op::kConnectDev), {2}), 0), Pin(Op::kVerifyUserPin, "123456", "", kTokenB),
                  Create(3, 2, 2, 2, 40, kTokenB), Write(3, 40, kTokenB), Read(3, 0, kTokenB),
                  Read(3, 0, kTokenA), On(Op::kCheckStructure, kTokenB), On(Op::kErase, kTokenB)}});

  all.push_back({"platform faults", base,
                 {WithNumbers(On(Op::kRegistryFault), {0, 1, 1}), On(Op::kRegAllCertToIE),
                  WithNumbers(On(Op::kStoreFault), {3, 1, 2}), On(Op::kRegAllCertToIE),
                  WithNumbers(On(Op::kRegistryFault), {1, 1, 1}), On(Op::kUnRegAllCertFromIE)}});
  return all;
}

}  // namespace hostile
