// The bytes that the PIN commands carry, against OpenSSL's DES and MD5.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pin/pin_derivation.h"
#include "pin/so_pin.h"
#include "pin/user_pin.h"
#include "support/reference_crypto.h"

namespace {

using reference::Bytes;

// Fills all seven bytes with 0xAA first, so the check on out[6] shows that DeriveUserPin writes
// the closing 0 itself. Only the six PIN bytes are returned, to compare with the reference value.
Bytes Derive(const std::string &pin) {
  uint8_t out[7];
  std::memset(out, 0xAA, sizeof out);
  qk::DeriveUserPin(pin.c_str(), out);
  EXPECT_EQ(out[6], 0) << "a 0 byte follows the derived PIN";
  return Bytes(out, out + 6);
}

TEST(DeriveUserPin, MatchesReferenceForManyTexts) {
  // Texts of every length 2..16, with bytes outside ASCII, and texts that
  // agree in their first eight characters.
  const std::string texts[] = {"12", "123456", "1234567", "12345678", "123456789", "12345678ABCDEFGH",
                               "\xFF\xFE\x01\x80", "abcdefgh", "abcdefghXYZ", " pin ", "0000000000000000"};
  for (const std::string &t : texts) {
    EXPECT_EQ(Derive(t), reference::DerivedPin(t)) << "PIN text '" << t << "'";
    // Both halves of each byte must be decimal digits. The derivation lowers a nibble above 9 by
    // 6, so 0xC7 becomes 0x67.
    for (uint8_t b : Derive(t)) {
      EXPECT_LE(b >> 4, 9) << t;
      EXPECT_LE(b & 15, 9) << t;
    }
  }
}

TEST(DeriveUserPin, OnlyTheFirstEightCharactersCount) {
  EXPECT_EQ(Derive("abcdefgh"), Derive("abcdefgh1"));
  EXPECT_EQ(Derive("abcdefgh"), Derive("abcdefghZZZZZZZZ"));
  EXPECT_NE(Derive("abcdefg"), Derive("abcdefg "));  // zero padding, not spaces
}

TEST(ComputeSoKey, IsMd5OfTheTextPaddedWithTheFiller) {
  const std::string filler(2, static_cast<char>(reference::kSoPinFiller));
  const std::string texts[] = {"1", "12345678", "123456789012345", "1234567890123456", "pin" + filler};
  for (const std::string &t : texts) {
    Bytes key(16);
    qk::ComputeSoKey(t.c_str(), key.data());
    EXPECT_EQ(key, reference::SoKey(t)) << t;
  }
  // A text that ends in filler bytes gives the key of the text without them.
  Bytes a(16), b(16);
  // Both texts pad to the same 16 bytes, 3 + 2 + 11 against 3 + 13, so MD5 gets one input.
  qk::ComputeSoKey(("pin" + filler).c_str(), a.data());
  qk::ComputeSoKey("pin", b.data());
  EXPECT_EQ(a, b);
}

TEST(ReloadCommand, CarriesTheDerivedPinAndTheFoldedKeyCbcMac) {
  const auto derived = reference::DerivedPin("654321");
  const auto soKey = reference::SoKey("12345678");
  uint8_t pin[6], key[16], command[qk::kReloadCommandSize];
  std::memcpy(pin, derived.data(), 6);
  std::memcpy(key, soKey.data(), 16);
  qk::BuildReloadCommand(pin, key, command);

  uint8_t macKey[8];
  // The single-DES MAC takes an 8-byte key, made by XORing the two halves of the 16-byte SO key.
  for (int i = 0; i < 8; ++i) macKey[i] = soKey[i] ^ soKey[i + 8];
  // The first eight zeros serve as the initial value. The second block is the six PIN bytes, 0x80
  // and one 0 byte of padding.
  uint8_t macInput[16] = {};
  std::memcpy(macInput + 8, derived.data(), 6);
  macInput[14] = 0x80;
  const auto mac = reference::CbcMac(macInput, sizeof macInput, macKey);

  // The last header byte, 0x0A, counts the data: 6 PIN bytes and 4 MAC bytes. The MAC therefore
  // starts at 5 + 6 = 11.
  const uint8_t header[5] = {0x80, 0x5E, 0x00, 0x00, 0x0A};
  EXPECT_EQ(0, std::memcmp(command, header, 5));
  EXPECT_EQ(0, std::memcmp(command + 5, derived.data(), 6));
  EXPECT_EQ(0, std::memcmp(command + 11, mac.data(), 4)) << "first four bytes of the MAC";
}

TEST(KeyWriteCommand, CarriesTheKeyValueAndTheRetailMacOverTheChallenge) {
  const auto oldKey = reference::SoKey("12345678");
  const auto newKey = reference::SoKey("87654321");
  const uint8_t challenge[8] = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
  uint8_t macKey[16], keyValue[16], command[qk::kKeyWriteCommandSize];
  std::memcpy(macKey, oldKey.data(), 16);
  std::memcpy(keyValue, newKey.data(), 16);
  qk::BuildKeyWriteCommand(challenge, macKey, keyValue, command);

  // Forty bytes in five blocks: the challenge as initial value, the eight bytes that open the
  // command, the 16-byte new key, then 0x80 and seven zeros. The MAC is keyed with the old key,
  // unfolded.
  uint8_t macInput[40] = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0x84, 0xD4, 0x01, 0x14, 0x17, 0x01, 0x01, 0x00};
  std::memcpy(macInput + 16, newKey.data(), 16);
  macInput[32] = 0x80;
  const auto mac = reference::RetailMac(macInput, sizeof macInput, oldKey.data());

  // 0x17 is 23, the bytes after it: 3 that finish this head, 16 of key value and 4 of MAC.
  const uint8_t head[8] = {0x84, 0xD4, 0x01, 0x14, 0x17, 0x01, 0x01, 0x00};
  EXPECT_EQ(0, std::memcmp(command, head, 8));
  EXPECT_EQ(0, std::memcmp(command + 8, newKey.data(), 16));
  EXPECT_EQ(0, std::memcmp(command + 24, mac.data(), 4));
}

}  // namespace
