// The default token's contents and the PIN values it stores, checked
// against values computed outside the project (OpenSSL and published
// vectors).
#include "content/pin_secrets.h"
#include "card_fixture.h"
#include "support/reference_crypto.h"

using namespace vttest;

namespace {

class DefaultToken : public VtokenTest {};

uint32_t Le32(const Bytes &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST_F(DefaultToken, DeviceRecordSerialAndName) {
  uint8_t info[64];
  ASSERT_EQ(VtGetDeviceInfo(0, info), VT_OK);
  EXPECT_EQ(Le32(Bytes(info, info + 64), 9), 0x20250001u);
  Card card;
  uint8_t serial[64];
  ASSERT_EQ(CosGetSerial(card.get(), serial), 0);
  EXPECT_EQ(Bytes(serial, serial + 4), Hex("514B0001"));
  char name[256];
  ASSERT_EQ(QK_GetDeviceName(card.get(), name, sizeof name), 0x9000);
  EXPECT_STREQ(name, "QKVT\\Virtual Reader 0\\QKVT0001");
}

TEST_F(DefaultToken, ApplicationListMarksAd01Only) {
  Bytes list = ReadBack(0, "EF01");
  ASSERT_EQ(list.size(), 2u + 340);
  EXPECT_EQ(list[0] * 256 + list[1], 340);
  EXPECT_EQ(Le32(list, 2 + 68), 1u);
  EXPECT_EQ(Le32(list, 2 + 204), 0u);
  EXPECT_EQ(VtFileExists(0, "AD01"), 2);
  EXPECT_EQ(VtFileExists(0, "AD02"), 0);
}

TEST_F(DefaultToken, ApplicationDfWithInfoFileAndRoom) {
  uint32_t total = 0, free = 0;
  ASSERT_EQ(VtDfSpace(0, "AD01", &total, &free), VT_OK);
  EXPECT_EQ(total, 0xF000u);
  EXPECT_EQ(free, 0xF000u - (2 + 324));
  Bytes info = ReadBack(0, "AD01/EF01");
  ASSERT_EQ(info.size(), 2u + 324);
  EXPECT_EQ(info[0] * 256 + info[1], 324);
  EXPECT_EQ(Le32(info, 2 + 8), 10u);
  EXPECT_EQ(Le32(info, 2 + 16), 10u);
  EXPECT_EQ(Bytes(info.begin() + 2 + 28, info.end()), Bytes(296, 0)) << "both container records empty";
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA"), 0) << "the library makes its own file store";
}

TEST_F(DefaultToken, PinRecordsHoldTheDefaultPins) {
  VtSecretRecord user, so;
  ASSERT_EQ(VtGetUserPin(0, "AD01", &user), VT_OK);
  ASSERT_EQ(VtGetSoKey(0, "AD01", &so), VT_OK);
  ASSERT_TRUE(user.present);
  // Under the default key PINKEY01 the derived value is 69 79 62 67 66 57.
  EXPECT_EQ(Bytes(user.value, user.value + 6), reference::DerivedPin("123456"));
  EXPECT_EQ(user.triesLeft, 10);
  EXPECT_EQ(user.maxTries, 10);
  // MD5("12345678" + eight filler bytes): 420D4342... under the default 0xFF.
  EXPECT_EQ(Bytes(so.value, so.value + 16), reference::SoKey("12345678"));
  VtSecretRecord none;
  ASSERT_EQ(VtGetUserPin(0, "", &none), VT_OK);
  EXPECT_FALSE(none.present) << "the MF holds no PIN";
}

TEST_F(DefaultToken, PersonaliseSetsBothWithAllTries) {
  VtSecretRecord user;
  ASSERT_EQ(VtGetUserPin(0, "AD01", &user), VT_OK);
  user.triesLeft = 1;
  ASSERT_EQ(VtSetUserPin(0, "AD01", &user), VT_OK);
  ASSERT_EQ(VtPersonalise(0, "12345678", "1234567890123456"), VT_OK);
  VtSecretRecord so;
  ASSERT_EQ(VtGetUserPin(0, "AD01", &user), VT_OK);
  ASSERT_EQ(VtGetSoKey(0, "AD01", &so), VT_OK);
  EXPECT_EQ(user.triesLeft, user.maxTries);
  std::array<uint8_t, 6> derived;
  ASSERT_TRUE(vt::DeriveUserPinValue(reinterpret_cast<const uint8_t *>("12345678"), 8, derived));
  EXPECT_EQ(Bytes(user.value, user.value + 6), Bytes(derived.begin(), derived.end()));
  EXPECT_EQ(VtPersonalise(0, "1", "1"), VT_ERR_ARGUMENT) << "a user PIN has 2 to 16 bytes";
  EXPECT_EQ(VtPersonalise(0, "12", ""), VT_ERR_ARGUMENT) << "an SO PIN has 1 to 16 bytes";
}

TEST_F(DefaultToken, PluggedTokensDeriveSerialAndName) {
  ASSERT_EQ(VtPlugToken(3, 0x0000BEEF), VT_OK);
  EXPECT_EQ(VtPlugToken(3, 0x1), VT_ERR_OCCUPIED);
  Card card(3);
  char name[256];
  ASSERT_EQ(QK_GetDeviceName(card.get(), name, sizeof name), 0x9000);
  EXPECT_STREQ(name, "QKVT\\Virtual Reader 3\\QKVTBEEF");
  uint8_t serial[64];
  ASSERT_EQ(CosGetSerial(card.get(), serial), 0);
  EXPECT_EQ(Bytes(serial, serial + 4), Hex("514BBEEF"));
}

// ---- The card's cipher primitives ------------------------------------------

TEST(CardCiphers, DesAndMd5MatchPublishedVectors) {
  // FIPS 81 example: "Now is t" under 0123456789ABCDEF.
  Bytes key = Hex("0123456789ABCDEF"), in = Hex("4E6F772069732074");
  uint8_t out[8];
  ASSERT_TRUE(vt::DesEcbEncrypt(key.data(), in.data(), out));
  EXPECT_EQ(Bytes(out, out + 8), Hex("3FA40E8A984D4815"));
  uint8_t digest[16];
  ASSERT_TRUE(vt::Md5(reinterpret_cast<const uint8_t *>("abc"), 3, digest));
  EXPECT_EQ(Bytes(digest, digest + 16), Hex("900150983CD24FB0D6963F7D28E17F72"));
}

TEST(CardCiphers, UserPinDerivationUsesEightCharactersZeroPadded) {
  std::array<uint8_t, 6> a, b;
  ASSERT_TRUE(vt::DeriveUserPinValue(reinterpret_cast<const uint8_t *>("ABCDEFGH1"), 9, a));
  ASSERT_TRUE(vt::DeriveUserPinValue(reinterpret_cast<const uint8_t *>("ABCDEFGH2"), 9, b));
  EXPECT_EQ(a, b) << "only eight characters take part";
  for (uint8_t byte : a) {
    EXPECT_LE(byte >> 4, 9);
    EXPECT_LE(byte & 0x0F, 9);
  }
}

TEST(CardCiphers, SoKeyPadsWithTheFillerNotZeros) {
  std::array<uint8_t, 16> shortKey, padded;
  ASSERT_TRUE(vt::SoKeyFromPin(reinterpret_cast<const uint8_t *>("1234"), 4, shortKey));
  const uint8_t withFiller[] = {'1', '2', '3', '4', reference::kSoPinFiller, reference::kSoPinFiller};
  ASSERT_TRUE(vt::SoKeyFromPin(withFiller, sizeof withFiller, padded));
  EXPECT_EQ(shortKey, padded);
}

}  // namespace
