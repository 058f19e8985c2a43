// Personalisation and inspection through the control interface: PIN texts
// stored as the card keeps them, tries counters, and the applications, key
// containers and certificate files in the layout the certificate software
// reads.
#include <cstring>

#include "card_fixture.h"
#include "support/reference_crypto.h"

using namespace vttest;

namespace {

class Personalisation : public VtokenTest {
 protected:
  static Bytes Record(int which, const char *df = "AD01") {
    VtSecretRecord r{};
    EXPECT_EQ(which == VT_PIN_USER ? VtGetUserPin(0, df, &r) : VtGetSoKey(0, df, &r), VT_OK);
    return Bytes(r.value, r.value + (which == VT_PIN_USER ? 6 : 16));
  }
  static uint32_t Le32(const Bytes &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }
};

TEST_F(Personalisation, PinTextsAreStoredAsDerivedValueAndSoKey) {
  ASSERT_EQ(VtSetPinText(0, "AD01", VT_PIN_USER, "2468"), VT_OK);
  ASSERT_EQ(VtSetPinText(0, "AD01", VT_PIN_SO, "Officer"), VT_OK);
  EXPECT_EQ(Record(VT_PIN_USER), reference::DerivedPin("2468"));
  EXPECT_EQ(Record(VT_PIN_SO), reference::SoKey("Officer"));
  // The card then accepts exactly that PIN.
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  StatusWord sw = 0;
  const Bytes pin = reference::DerivedPin("2468");
  ASSERT_EQ(CosVerifyPin(card.get(), 0, 6, pin.data(), &sw), 0);
  EXPECT_EQ(sw, 0x9000);
}

TEST_F(Personalisation, PinTextLengthsAndRecordChoiceAreChecked) {
  struct Case {
    int which;
    const char *pin;
    int result;
  };
  // Column order: record, PIN text, expected result.
  const Case cases[] = {
      {VT_PIN_USER, "1", VT_ERR_ARGUMENT},   {VT_PIN_USER, "12", VT_OK},
      {VT_PIN_USER, "12345678901234567", VT_ERR_ARGUMENT}, {VT_PIN_SO, "", VT_ERR_ARGUMENT},
      {VT_PIN_SO, "1", VT_OK},               {VT_PIN_SO, "1234567890123456", VT_OK},
      {2, "1234", VT_ERR_ARGUMENT},
  };
  for (const Case &c : cases) EXPECT_EQ(VtSetPinText(0, "AD01", c.which, c.pin), c.result) << c.which << " " << c.pin;
  EXPECT_EQ(VtSetPinText(0, "AD01/EF01", VT_PIN_USER, "1234"), VT_ERR_KIND);
  EXPECT_EQ(VtSetPinText(0, "AD09", VT_PIN_USER, "1234"), VT_ERR_NOT_FOUND);
  EXPECT_EQ(VtGetPinTries(0, "", VT_PIN_USER, nullptr, nullptr), VT_ERR_NO_RECORD) << "the MF holds no PIN";
}

TEST_F(Personalisation, MaxTriesBlockAndUnblockMoveTheCounters) {
  int left = 0, max = 0;
  ASSERT_EQ(VtGetPinTries(0, "AD01", VT_PIN_SO, &left, &max), VT_OK);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(max, 10);
  ASSERT_EQ(VtSetPinMaxTries(0, "AD01", VT_PIN_SO, 4), VT_OK);
  ASSERT_EQ(VtBlockPin(0, "AD01", VT_PIN_SO), VT_OK);
  ASSERT_EQ(VtGetPinTries(0, "AD01", VT_PIN_SO, &left, &max), VT_OK);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(max, 4);
  ASSERT_EQ(VtUnblockPin(0, "AD01", VT_PIN_SO), VT_OK);
  ASSERT_EQ(VtGetPinTries(0, "AD01", VT_PIN_SO, &left, nullptr), VT_OK);
  EXPECT_EQ(left, 4);
  EXPECT_EQ(VtSetPinMaxTries(0, "AD01", VT_PIN_USER, 0), VT_ERR_ARGUMENT);
  EXPECT_EQ(VtSetPinMaxTries(0, "AD01", VT_PIN_USER, 16), VT_ERR_ARGUMENT);
  // A new PIN text keeps the max and refills the tries.
  ASSERT_EQ(VtBlockPin(0, "AD01", VT_PIN_SO), VT_OK);
  ASSERT_EQ(VtSetPinText(0, "AD01", VT_PIN_SO, "x"), VT_OK);
  ASSERT_EQ(VtGetPinTries(0, "AD01", VT_PIN_SO, &left, &max), VT_OK);
  EXPECT_EQ(left, 4);
  EXPECT_EQ(max, 4);
}

TEST_F(Personalisation, MaxTriesAreWhatTheApplicationInfoFileReports) {
  ASSERT_EQ(VtSetPinMaxTries(0, "AD01", VT_PIN_USER, 5), VT_OK);
  ASSERT_EQ(VtSetPinMaxTries(0, "AD01", VT_PIN_SO, 7), VT_OK);
  const Bytes info = ReadBack(0, "AD01/EF01");
  ASSERT_EQ(info.size(), 326u);
  EXPECT_EQ(Le32(info, 2 + 8), 5u);
  EXPECT_EQ(Le32(info, 2 + 16), 7u);
}

// ---- Applications ------------------------------------------------------------

TEST_F(Personalisation, MarkingTheSecondApplicationCreatesIt) {
  EXPECT_EQ(VtApplicationPresent(0, 0), 1);
  EXPECT_EQ(VtApplicationPresent(0, 1), 0);
  ASSERT_EQ(VtFileExists(0, "AD02"), 0);
  ASSERT_EQ(VtSetApplicationPresent(0, 1, 1), VT_OK);
  EXPECT_EQ(VtApplicationPresent(0, 1), 1);
  const Bytes list = ReadBack(0, "EF01");
  EXPECT_EQ(Le32(list, 2 + 68), 1u);
  EXPECT_EQ(Le32(list, 2 + 204), 1u);
  // AD02 takes what the MF had left and starts like AD01.
  uint32_t total = 0, free = 0;
  ASSERT_EQ(VtDfSpace(0, "AD02", &total, &free), VT_OK);
  EXPECT_EQ(total, 0xFFFFu - 342 - 0xF000);
  EXPECT_EQ(ReadBack(0, "AD02/EF01"), ReadBack(0, "AD01/EF01"));
  EXPECT_EQ(Record(VT_PIN_USER, "AD02"), reference::DerivedPin("123456"));
  EXPECT_EQ(Record(VT_PIN_SO, "AD02"), reference::SoKey("12345678"));
  // Marking absent only clears the flag.
  ASSERT_EQ(VtSetApplicationPresent(0, 0, 0), VT_OK);
  EXPECT_EQ(VtApplicationPresent(0, 0), 0);
  EXPECT_EQ(VtFileExists(0, "AD01"), 2);
  EXPECT_EQ(VtSetApplicationPresent(0, 2, 1), VT_ERR_ARGUMENT);
}

// ---- Containers ----------------------------------------------------------------

TEST_F(Personalisation, PutContainerWritesTheDfTheFilesAndTheRecord) {
  const Bytes exchange = Hex("308201020304"), signature = Hex("3082AABBCCDDEEFF");
  ASSERT_EQ(VtPutContainer(0, 0, 1, "Mail key", exchange.data(), 6, signature.data(), 8), VT_OK);
  EXPECT_EQ(ReadBack(0, "AD01/DF12/EF01"), Hex("0006308201020304"));
  EXPECT_EQ(ReadBack(0, "AD01/DF12/EF02"), Hex("00083082AABBCCDDEEFF"));
  uint32_t total = 0, free = 0;
  ASSERT_EQ(VtDfSpace(0, "AD01/DF12", &total, &free), VT_OK);
  EXPECT_EQ(total, 18u) << "the container DF holds exactly its files";
  const Bytes info = ReadBack(0, "AD01/EF01");
  const size_t record = 2 + 28 + 148;  // container 1
  EXPECT_EQ(Le32(info, record + 4), 1u);
  EXPECT_EQ(Le32(info, record + 12), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&info[record + 20])), "Mail key");
  EXPECT_EQ(Le32(info, 2 + 28 + 4), 0u) << "container 0 stays free";

  VtContainerInfo got;
  ASSERT_EQ(VtGetContainer(0, 0, 1, &got), VT_OK);
  EXPECT_STREQ(got.name, "Mail key");
  EXPECT_EQ(got.hasDf, 1);
  EXPECT_EQ(got.exchangeLength, 6);
  EXPECT_EQ(got.signatureLength, 8);
}

TEST_F(Personalisation, PutContainerReplacesWhatWasThere) {
  const Bytes big(1000, 0x30), small = Hex("3003020101");
  ASSERT_EQ(VtPutContainer(0, 0, 0, "First", big.data(), 1000, big.data(), 1000), VT_OK);
  ASSERT_EQ(VtPutContainer(0, 0, 0, "Second", nullptr, 0, small.data(), 5), VT_OK);
  EXPECT_EQ(VtFileExists(0, "AD01/DF11/EF01"), 0) << "no exchange certificate, no file";
  uint32_t total = 0, free = 0;
  ASSERT_EQ(VtDfSpace(0, "AD01", &total, &free), VT_OK);
  EXPECT_EQ(free, 61114u - 7) << "the old files gave their space back";
  VtContainerInfo got;
  ASSERT_EQ(VtGetContainer(0, 0, 0, &got), VT_OK);
  EXPECT_STREQ(got.name, "Second");
  EXPECT_EQ(got.exchangeFlag, 0u);
  EXPECT_EQ(got.exchangeLength, -1);
  EXPECT_EQ(got.signatureFlag, 1u);
}

TEST_F(Personalisation, ContainersOfTheSecondApplicationAndTheirRemoval) {
  ASSERT_EQ(VtPutContainer(0, 1, 0, "x", nullptr, 0, nullptr, 0), VT_ERR_NOT_FOUND) << "AD02 must exist first";
  ASSERT_EQ(VtSetApplicationPresent(0, 1, 1), VT_OK);
  const Bytes cert = Hex("30020500");
  ASSERT_EQ(VtPutContainer(0, 1, 1, "Second app", cert.data(), 4, nullptr, 0), VT_OK);
  EXPECT_EQ(VtFileExists(0, "AD02/DF22/EF01"), 1);
  ASSERT_EQ(VtRemoveContainer(0, 1, 1), VT_OK);
  EXPECT_EQ(VtFileExists(0, "AD02/DF22"), 0);
  VtContainerInfo got;
  ASSERT_EQ(VtGetContainer(0, 1, 1, &got), VT_OK);
  EXPECT_STREQ(got.name, "");
  EXPECT_EQ(got.hasDf, 0);
  EXPECT_EQ(VtRemoveContainer(0, 1, 1), VT_ERR_NOT_FOUND) << "nothing left to remove";
}

TEST_F(Personalisation, PutContainerChecksItsArguments) {
  const std::string longest(127, 'n'), tooLong(128, 'n');
  const Bytes cert = Hex("3000");
  struct Case {
    const char *what;
    int app, container;
    const char *name;
    const uint8_t *exchange;
    uint32_t length;
    int result;
  };
  const Case cases[] = {
      {"127 characters", 0, 0, longest.c_str(), cert.data(), 2, VT_OK},
      {"128 characters", 0, 0, tooLong.c_str(), cert.data(), 2, VT_ERR_ARGUMENT},
      {"an empty name", 0, 0, "", cert.data(), 2, VT_ERR_ARGUMENT},
      {"container 2", 0, 2, "k", cert.data(), 2, VT_ERR_ARGUMENT},
      {"application -1", -1, 0, "k", cert.data(), 2, VT_ERR_ARGUMENT},
      {"no name", 0, 0, nullptr, cert.data(), 2, VT_ERR_ARGUMENT},
  };
  for (const Case &c : cases)
    EXPECT_EQ(VtPutContainer(0, c.app, c.container, c.name, c.exchange, c.length, nullptr, 0), c.result) << c.what;
  VtContainerInfo got;
  ASSERT_EQ(VtGetContainer(0, 0, 0, &got), VT_OK);
  EXPECT_EQ(std::string(got.name), longest);
  const Bytes huge(40000, 0x30);
  EXPECT_EQ(VtPutContainer(0, 0, 1, "huge", huge.data(), 40000, huge.data(), 40000), VT_ERR_NO_SPACE);
}

}  // namespace
