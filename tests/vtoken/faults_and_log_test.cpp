// The test hooks: handle validation, fault injection, the command log and
// the resource counts.
#include <cstring>

#include "card_fixture.h"

using namespace vttest;

namespace {

class FaultsAndLog : public VtokenTest {};

constexpr uint32_t kLogSize = 4096;  // the calls the log keeps

// ---- Handles --------------------------------------------------------------------

// Every call on a handle, with what it answers for a value that names no
// open handle: -1 (invalid handle), and 0x6F00 from the reader library.
// Column order: the name, the call (given a 256-byte buffer and a status
// word), the result expected.
using HandleCall = int32_t (*)(CardHandle h, uint8_t *buf, StatusWord *sw);
struct BadHandleCase {
  const char *what;
  HandleCall call;
  int32_t expected;
};
const BadHandleCase kOnABadHandle[] = {
    {"CosReset", [](CardHandle h, uint8_t *b, StatusWord *) { return CosReset(h, b); }, -1},
    {"CosGetDeviceInfo", [](CardHandle h, uint8_t *b, StatusWord *) { return CosGetDeviceInfo(h, b); }, -1},
    {"CosGetSerial", [](CardHandle h, uint8_t *b, StatusWord *) { return CosGetSerial(h, b); }, -1},
    {"CosSelectFile",
     [](CardHandle h, uint8_t *, StatusWord *sw) { return CosSelectFile(h, 0, 0, 0, nullptr, sw); }, -1},
    {"CosGetFileInfo", [](CardHandle h, uint8_t *b, StatusWord *sw) { return CosGetFileInfo(h, b, sw); }, -1},
    {"CosCreateFile", [](CardHandle h, uint8_t *b, StatusWord *sw) { return CosCreateFile(h, 3, 13, b, sw); }, -1},
    {"CosEraseDf", [](CardHandle h, uint8_t *, StatusWord *sw) { return CosEraseDf(h, sw); }, -1},
    {"CosReadBinary",
     [](CardHandle h, uint8_t *b, StatusWord *sw) { return CosReadBinary(h, 0, 0, 0, 0, 1, b, sw); }, -1},
    {"CosUpdateBinary",
     [](CardHandle h, uint8_t *b, StatusWord *sw) { return CosUpdateBinary(h, 0, 0, 0, 1, b, sw); }, -1},
    {"CosTransmit", [](CardHandle h, uint8_t *b, StatusWord *sw) { return CosTransmit(h, 5, b, b, sw); }, -1},
    {"CosVerifyPin", [](CardHandle h, uint8_t *b, StatusWord *sw) { return CosVerifyPin(h, 0, 6, b, sw); }, -1},
    {"PemoAuthenticate", [](CardHandle h, uint8_t *, StatusWord *) { return PemoAuthenticate(h); }, -1},
    {"QK_GetDeviceName",
     [](CardHandle h, uint8_t *b, StatusWord *) { return QK_GetDeviceName(h, reinterpret_cast<char *>(b), 256); },
     0x6F00},
    {"CosClose", [](CardHandle h, uint8_t *, StatusWord *) { return CosClose(h); }, -1},
};

TEST_F(FaultsAndLog, InvalidHandlesGiveNegativeResultsEverywhere) {
  CardHandle closed = CosOpen(0);
  ASSERT_NE(closed, nullptr);
  ASSERT_EQ(CosClose(closed), 0);
  Card live;  // may reuse the closed handle's entry: a new generation
  const CardHandle bad[] = {nullptr, closed, reinterpret_cast<CardHandle>(0x1234),
                            reinterpret_cast<CardHandle>(~static_cast<uintptr_t>(0))};
  for (CardHandle h : bad) {
    StatusWord sw = 0x1111;
    for (const BadHandleCase &c : kOnABadHandle) {
      uint8_t buf[256] = {};
      EXPECT_EQ(c.call(h, buf, &sw), c.expected) << c.what << " on " << h;
    }
    EXPECT_EQ(sw, 0x1111) << "a failed command sets no status word";
  }
  EXPECT_EQ(live.SelectMf(), 0x9000);
  EXPECT_EQ(CosClose(closed), -1) << "closing twice";
}

TEST_F(FaultsAndLog, OpenCountsHandlesAndLists) {
  int base = VtOpenHandleCount();
  CardHandle a = CosOpen(0), b = CosOpen(0);
  EXPECT_EQ(VtOpenHandleCount(), base + 2);
  EXPECT_EQ(CosOpen(1), nullptr) << "empty slot";
  EXPECT_EQ(CosOpen(4), nullptr);
  EXPECT_EQ(CosOpen(-1), nullptr);
  EXPECT_EQ(VtOpenHandleCount(), base + 2);
  CosClose(a);
  CosClose(b);
  EXPECT_EQ(VtOpenHandleCount(), base);

  int32_t n = 0;
  void *l1 = QK_GetReaderList(&n, 0);
  void *l2 = QK_GetReaderList(&n, 0);
  EXPECT_EQ(VtOpenReaderListCount(), 2);
  QK_DestroyReaderList(l1);
  QK_DestroyReaderList(l1);  // twice: ignored
  EXPECT_EQ(VtOpenReaderListCount(), 1);
  QK_DestroyReaderList(l2);
  EXPECT_EQ(VtOpenReaderListCount(), 0);
}

TEST_F(FaultsAndLog, DeviceInfoSerialAndName) {
  uint8_t serial[4] = {0x0A, 0x00, 0xFF, 0x31};
  ASSERT_EQ(VtPlugTokenEx(1, 0x01020304, serial, "ABC\\DEF\\123"), VT_OK);
  Card card(1);
  uint8_t buf[64];
  std::memset(buf, 0xEE, sizeof buf);
  ASSERT_EQ(CosGetDeviceInfo(card.get(), buf), 0);
  EXPECT_EQ(Bytes(buf + 9, buf + 13), Bytes({0x04, 0x03, 0x02, 0x01}));
  std::memset(buf, 0xEE, sizeof buf);
  ASSERT_EQ(CosGetSerial(card.get(), buf), 0);
  EXPECT_EQ(Bytes(buf, buf + 4), Bytes(serial, serial + 4));
  char name[256];
  EXPECT_EQ(QK_GetDeviceName(card.get(), name, sizeof name), 0x9000);
  EXPECT_STREQ(name, "ABC\\DEF\\123");
  // A name never runs past the capacity: too small a buffer is refused.
  char small[11];
  EXPECT_EQ(QK_GetDeviceName(card.get(), small, sizeof small), 0x6700);
  EXPECT_EQ(small[0], '\0');
  EXPECT_EQ(QK_GetDeviceName(card.get(), name, 12), 0x9000);
}

// ---- Fault injection ------------------------------------------------------------

TEST_F(FaultsAndLog, FailedCommandDoesNothingAndAnswersTheStatusWord) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_TRUE(card.Authenticate());
  ASSERT_EQ(VtFailCommand(2, 0x6581), VT_OK);
  EXPECT_EQ(card.CreateEf(0x0900, 8), 0x9000);  // command 1
  EXPECT_EQ(card.CreateEf(0x0901, 8), 0x6581);  // command 2 fails
  EXPECT_EQ(card.CreateEf(0x0902, 8), 0x9000);  // one-shot
  EXPECT_EQ(VtFileExists(0, "AD01/0901"), 0);
  EXPECT_EQ(VtFileExists(0, "AD01/0902"), 1);
}

// The operations without a status word under an armed fault: a status word
// comes back as their result, a negative result as it is. Column order: the
// operation, the status word armed (VtFailCommand; 0: none), the negative
// result armed (VtFailCommandResult) when no status word is, the result.
using NoSwOperation = int32_t (*)(CardHandle h, uint8_t *buf);
struct NoSwFaultCase {
  const char *what;
  NoSwOperation op;
  uint16_t sw;
  int32_t negative;
  int32_t expected;
};
const NoSwFaultCase kNoSwFaults[] = {
    {"CosReset", [](CardHandle h, uint8_t *b) { return CosReset(h, b); }, 0x6F00, 0, 0x6F00},
    {"CosGetDeviceInfo", [](CardHandle h, uint8_t *b) { return CosGetDeviceInfo(h, b); }, 0x6F00, 0, 0x6F00},
    {"CosGetSerial", [](CardHandle h, uint8_t *b) { return CosGetSerial(h, b); }, 0x6A82, 0, 0x6A82},
    {"CosReset", [](CardHandle h, uint8_t *b) { return CosReset(h, b); }, 0, -1, -1},
    {"CosGetDeviceInfo", [](CardHandle h, uint8_t *b) { return CosGetDeviceInfo(h, b); }, 0, -5, -5},
    {"CosGetSerial", [](CardHandle h, uint8_t *b) { return CosGetSerial(h, b); }, 0, -7, -7},
};

TEST_F(FaultsAndLog, FaultsOnOperationsWithoutStatusWord) {
  Card card;
  uint8_t buf[64];
  for (const NoSwFaultCase &c : kNoSwFaults) {
    ASSERT_EQ(c.sw != 0 ? VtFailCommand(1, c.sw) : VtFailCommandResult(1, c.negative), VT_OK) << c.what;
    EXPECT_EQ(c.op(card.get(), buf), c.expected) << c.what << " under " << (c.sw != 0 ? c.sw : c.negative);
  }
  ASSERT_EQ(VtFailCommand(1, 0x6A82), VT_OK);
  EXPECT_EQ(CosOpen(0), nullptr);
  ASSERT_EQ(VtFailCommandResult(1, -1), VT_OK);
  EXPECT_EQ(CosOpen(0), nullptr);
  EXPECT_EQ(VtFailCommandResult(1, 5), VT_ERR_ARGUMENT) << "only negative results";
  EXPECT_EQ(CosReset(card.get(), buf), 0);
}

TEST_F(FaultsAndLog, NegativeFaultLeavesTheStatusWordAlone) {
  Card card;
  ASSERT_EQ(VtFailCommandResult(1, -1000), VT_OK);
  StatusWord sw = 0x2222;
  EXPECT_EQ(CosSelectFile(card.get(), 0, 0, 0, nullptr, &sw), -1000);
  EXPECT_EQ(sw, 0x2222);
}

TEST_F(FaultsAndLog, CommandsAreCountedAndCloseIsNot) {
  VtClearFaults();
  CardHandle h = CosOpen(0);  // 1
  uint8_t buf[64];
  CosReset(h, buf);           // 2
  PemoAuthenticate(h);        // not a card command
  CosClose(h);                // not counted
  CosGetSerial(h, buf);       // 3, on a closed handle
  EXPECT_EQ(VtCommandCount(), 3u);
  VtClearFaults();
  EXPECT_EQ(VtCommandCount(), 0u);
}

TEST_F(FaultsAndLog, CardPulledAtCommandK) {
  Card card;
  ASSERT_EQ(VtPullCardAtCommand(3), VT_OK);
  EXPECT_EQ(card.SelectMf(), 0x9000);           // 1
  EXPECT_EQ(card.SelectDf(0xAD01), 0x9000);     // 2
  EXPECT_EQ(card.SelectEf(0xEF01), 0xFFFF);     // 3: the card is gone
  EXPECT_EQ(card.SelectMf(), 0xFFFF);
  EXPECT_EQ(VtTokenPresent(0), 0);
  EXPECT_EQ(CosOpen(0), nullptr);
  ASSERT_EQ(VtPlugBackToken(0, 0), VT_OK) << "kept aside like any pulled token";
}

TEST_F(FaultsAndLog, CardPulledAtOpen) {
  ASSERT_EQ(VtPullCardAtCommand(1), VT_OK);
  EXPECT_EQ(CosOpen(0), nullptr);
  EXPECT_EQ(VtTokenPresent(0), 0);
}

TEST_F(FaultsAndLog, SwitchesForAuthenticationAndDeviceName) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  VtRefuseAuthenticate(1);
  EXPECT_EQ(PemoAuthenticate(card.get()), 1);
  EXPECT_EQ(card.CreateEf(0x0A00, 8), 0x6982) << "a refused authentication grants nothing";
  VtRefuseAuthenticate(0);
  EXPECT_EQ(PemoAuthenticate(card.get()), 0);

  char name[256];
  VtFailDeviceName(1);
  EXPECT_EQ(QK_GetDeviceName(card.get(), name, sizeof name), 0x6F00);
  VtClearFaults();
  EXPECT_EQ(QK_GetDeviceName(card.get(), name, sizeof name), 0x9000);
}

// ---- Command log ------------------------------------------------------------

TEST_F(FaultsAndLog, LogReadsLikeTheCommandsSent) {
  // A short library-like call: look the token up, then read a sized file.
  CardHandle h = CosOpen(0);
  uint8_t buf[64];
  CosGetDeviceInfo(h, buf);
  CosReset(h, buf);
  StatusWord sw;
  const uint8_t ad01[] = {0xAD, 0x01}, ef01[] = {0xEF, 0x01};
  CosSelectFile(h, 0, 0, 0, nullptr, &sw);
  CosSelectFile(h, 1, 0, 2, ad01, &sw);
  CosSelectFile(h, 2, 0, 2, ef01, &sw);
  CosReadBinary(h, 0, 0, 0, 0, 2, buf, &sw);
  CosReadBinary(h, 0, 1, 0x47, 0, 1, buf, &sw);
  PemoAuthenticate(h);
  const uint8_t create[13] = {0xDD, 0xFA, 0x10, 0x00};
  CosCreateFile(h, 2, 13, create, &sw);
  CosClose(h);
  CosGetSerial(h, buf);
  int32_t count = 0;
  QK_DestroyReaderList(QK_GetReaderList(&count, 0));

  const std::vector<std::string> expected = {
      "CosOpen slot=0 -> handle",
      "CosGetDeviceInfo -> 0",
      "CosReset -> 0",
      "CosSelectFile p1=00 p2=00 lc=00 -> 9000",
      "CosSelectFile p1=01 p2=00 lc=02 data=AD01 -> 9000",
      "CosSelectFile p1=02 p2=00 lc=02 data=EF01 -> 9000",
      "CosReadBinary off=0000 count=02 -> 9000",
      "CosReadBinary off=0147 count=01 -> 6B00",
      "PemoAuthenticate -> 0",
      "CosCreateFile kind=02 lc=0D data=DDFA1000000000000000000000 -> 9000",
      "CosClose -> 0",
      "CosGetSerial -> -1",
      "QK_GetReaderList -> count=1",
      "QK_DestroyReaderList -> done",
  };
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(FaultsAndLog, LogRecordsAreStructured) {
  Card card;
  VtLogClear();
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  uint8_t buf[2];
  ASSERT_EQ(card.Read(0, 2, buf), 0x9000);
  ASSERT_EQ(VtLogCount(), 4u);
  VtLogRecord r;
  ASSERT_EQ(VtLogGet(1, &r), VT_OK);
  EXPECT_EQ(r.op, VT_OP_COS_SELECT_FILE);
  EXPECT_STREQ(r.name, "CosSelectFile");
  EXPECT_EQ(r.argCount, 3u);
  EXPECT_EQ(r.args[0], 1);
  EXPECT_EQ(r.args[2], 2);
  EXPECT_EQ(Bytes(r.data, r.data + r.dataLength), Hex("AD01"));
  EXPECT_EQ(r.hasSw, 1);
  EXPECT_EQ(r.sw, 0x9000);
  EXPECT_EQ(r.counted, 1);
  ASSERT_EQ(VtLogGet(3, &r), VT_OK);
  EXPECT_EQ(Bytes(r.response, r.response + r.responseLength), Hex("0144")) << "what the card answered";
  EXPECT_EQ(VtLogGet(4, &r), VT_ERR_NOT_FOUND);
}

TEST_F(FaultsAndLog, LogKeepsTheLast4096Calls) {
  Card card;
  for (int i = 0; i < 4100; ++i) card.Select(2, static_cast<uint16_t>(i));
  ASSERT_EQ(VtLogCount(), 4096u);
  VtLogRecord r;
  ASSERT_EQ(VtLogGet(4095, &r), VT_OK);
  EXPECT_EQ(Bytes(r.data, r.data + 2), Hex("1003"));
  char small[8];
  ASSERT_EQ(VtLogText(0, small, sizeof small), VT_OK);
  EXPECT_STREQ(small, "CosSele") << "text is cut to the capacity";
}

// The log reuses its places once full: a record read back holds its own
// bytes only, zero past them, whatever a longer record left there before.
TEST_F(FaultsAndLog, ARecordReadBackHoldsOnlyItsOwnBytes) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  const Bytes full(128, 0xA5);
  uint8_t buf[128];
  for (size_t i = 0; i < kLogSize; ++i) {
    ASSERT_EQ(card.Update(0, full), 0x9000);
    ASSERT_EQ(card.Read(0, 128, buf), 0x9000);
  }
  ASSERT_EQ(card.Select(2, 0xEF01), 0x9000);
  ASSERT_EQ(card.Read(0, 2, buf), 0x9000);
  ASSERT_EQ(VtLogCount(), kLogSize);
  VtLogRecord select;
  VtLogRecord read;
  ASSERT_EQ(VtLogGet(kLogSize - 2, &select), VT_OK);
  ASSERT_EQ(VtLogGet(kLogSize - 1, &read), VT_OK);
  EXPECT_STREQ(select.name, "CosSelectFile");
  EXPECT_EQ(Bytes(select.data, select.data + select.dataLength), Hex("EF01"));
  EXPECT_EQ(select.responseLength, 0u);
  EXPECT_EQ(read.dataLength, 0u);
  EXPECT_EQ(Bytes(read.response, read.response + read.responseLength), Hex("A5A5"));
  const Bytes zeros(VT_LOG_DATA_MAX, 0);
  EXPECT_EQ(Bytes(select.data + select.dataLength, select.data + VT_LOG_DATA_MAX),
            Bytes(zeros.begin() + select.dataLength, zeros.end()));
  EXPECT_EQ(Bytes(select.response, select.response + VT_LOG_DATA_MAX), zeros);
  EXPECT_EQ(Bytes(read.data, read.data + VT_LOG_DATA_MAX), zeros);
  EXPECT_EQ(Bytes(read.response + 2, read.response + VT_LOG_DATA_MAX), Bytes(zeros.begin() + 2, zeros.end()));
  EXPECT_EQ(std::string(select.name + std::strlen(select.name), select.name + sizeof select.name),
            std::string(sizeof select.name - std::strlen(select.name), '\0'));
  char text[128];
  ASSERT_EQ(VtLogText(kLogSize - 2, text, sizeof text), VT_OK);
  EXPECT_STREQ(text, "CosSelectFile p1=02 p2=00 lc=02 data=EF01 -> 9000");
  ASSERT_EQ(VtLogText(kLogSize - 3, text, sizeof text), VT_OK);
  EXPECT_STREQ(text, "CosReadBinary off=0000 count=80 -> 9000");
  VtLogClear();
  EXPECT_EQ(VtLogCount(), 0u);
  EXPECT_EQ(VtLogGet(0, &select), VT_ERR_NOT_FOUND);
}

TEST_F(FaultsAndLog, TransmitRefusesUnknownAndMalformedCommands) {
  Card card;
  uint8_t response[112];
  StatusWord sw = 0;
  const uint8_t apdu[] = {0x80, 0xCA, 0x00, 0x00, 0x02, 0x01, 0x02};
  ASSERT_EQ(CosTransmit(card.get(), sizeof apdu, apdu, response, &sw), 0);
  EXPECT_EQ(sw, 0x6D00);
  ASSERT_EQ(CosTransmit(card.get(), 3, apdu, response, &sw), 0);
  EXPECT_EQ(sw, 0x6700) << "shorter than a header";
  ASSERT_EQ(CosTransmit(card.get(), 6, apdu, response, &sw), 0);
  EXPECT_EQ(sw, 0x6700) << "Lc says 2 data bytes, 1 is there";
}

}  // namespace
