// The token image file: what is written reads back equal, and a malformed
// or hostile file is refused without harm.
#include <gtest/gtest.h>

#include <string>

#include "card_fixture.h"
#include "content/default_token.h"
#include "image/image_format.h"
#include "support/hex.h"
#include "support/reference_crypto.h"

namespace {

using vt::ParseImage;
using vt::SerializeImage;
using vt::TokenImage;

TokenImage RichImage() {
  TokenImage t;
  EXPECT_TRUE(vt::MakeDefaultToken(2, 0xA1B2C3D4, nullptr, "A\\B C\\D", t));
  t.plugId = 0x0123456789ABCDEFull;
  vt::FileNode *app = vt::Resolve(t.mf, {0xAD01});
  vt::FileNode store = vt::MakeDf(0xDDFA, 0x4000);
  store.attrs = {0, 0, 0, 0, 0, 1, 0, 0, 0x0F};
  vt::FileNode dir = vt::MakeEf(0x0001, 512);
  for (size_t i = 0; i < dir.content.size(); i += 37) dir.content[i] = static_cast<uint8_t>(i);
  dir.content[511] = 0xFF;  // content that ends in a non-zero byte
  store.children.push_back(dir);
  vt::FileNode tail = vt::MakeEf(0xEF01, 200);
  tail.content[0] = 1;  // content that ends in zeros
  store.children.push_back(tail);
  store.children.push_back(vt::MakeEf(0xEF02, 0));  // an empty EF
  app->children.push_back(store);
  return t;
}

TEST(ImageFormat, WhatIsWrittenReadsBackEqual) {
  TokenImage t = RichImage();
  std::string text = SerializeImage(t);
  TokenImage back;
  std::string error;
  ASSERT_TRUE(ParseImage(text, back, &error)) << error;
  EXPECT_TRUE(back == t);
  EXPECT_EQ(SerializeImage(back), text) << "writing is deterministic";
}

TEST(ImageFormat, SecretRecordsAndAttributesSurvive) {
  TokenImage t = RichImage();
  vt::FileNode *app = vt::Resolve(t.mf, {0xAD01});
  app->userPin->triesLeft = 3;
  app->soKey->maxTries = 15;
  TokenImage back;
  ASSERT_TRUE(ParseImage(SerializeImage(t), back));
  const vt::FileNode *a = vt::Resolve(back.mf, {0xAD01});
  ASSERT_TRUE(a->userPin.has_value());
  EXPECT_EQ(a->userPin->triesLeft, 3);
  EXPECT_EQ(a->soKey->maxTries, 15);
  EXPECT_EQ(vt::Resolve(back.mf, {0xAD01, 0xDDFA})->attrs[8], 0x0F);
}

TEST(ImageFormat, EmptyDeviceNameReadsBack) {
  TokenImage t = RichImage();
  t.deviceName.clear();
  TokenImage back;
  ASSERT_TRUE(ParseImage(SerializeImage(t), back));
  EXPECT_EQ(back.deviceName, "");
}

TEST(ImageFormat, CrLfLineEndsAreRead) {
  std::string text = SerializeImage(RichImage());
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  TokenImage back;
  EXPECT_TRUE(ParseImage(crlf, back));
}

// Replaces the first occurrence of `from` (which must exist) by `to`.
std::string Edit(std::string text, const std::string &from, const std::string &to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ImageFormat, TheGenerationIsWrittenReadAndPeekedAt) {
  const std::string text = SerializeImage(RichImage(), 0xFEDCBA9876543210ull);
  EXPECT_EQ(text.compare(0, 46, "qk-vtoken-image 2\ngeneration FEDCBA9876543210\n"), 0) << text.substr(0, 60);
  TokenImage back;
  uint64_t generation = 0;
  ASSERT_TRUE(ParseImage(text, back, nullptr, &generation));
  EXPECT_EQ(generation, 0xFEDCBA9876543210ull);
  EXPECT_TRUE(back == RichImage()) << "the generation belongs to the file, not to the token";
  uint64_t peeked = 0;
  ASSERT_TRUE(vt::PeekGeneration(text.data(), vt::kImageHeadLength, peeked));
  EXPECT_EQ(peeked, 0xFEDCBA9876543210ull);
  // Heads that name no generation: the whole file has to be read.
  const std::string heads[] = {text.substr(0, 45), "qk-vtoken-image 1\nplugged 0123456789ABCDEF\ndevice",
                               "qk-vtoken-image 2\ngeneration FEDCBA987654321X\n",
                               "qk-vtoken-image 2\ngeneration FEDCBA98765432100\n"};
  for (const std::string &h : heads) EXPECT_FALSE(vt::PeekGeneration(h.data(), h.size(), peeked)) << h;
}

TEST(ImageFormat, VersionOneImagesAreStillRead) {
  // A version 1 file is a version 2 file without its generation line.
  std::string text = SerializeImage(RichImage(), 0x1111);
  text.replace(0, 46, "qk-vtoken-image 1\n");
  TokenImage back;
  uint64_t generation = 7;
  std::string error;
  ASSERT_TRUE(ParseImage(text, back, &error, &generation)) << error;
  EXPECT_TRUE(back == RichImage());
  EXPECT_EQ(generation, 0u);
  EXPECT_FALSE(ParseImage("qk-vtoken-image 1\ngeneration 0000000000001111\n" + text.substr(18), back))
      << "version 1 has no generation line";
}

TEST(ImageFormat, RefusalsNameTheLineAndWhatIsWrong) {
  const std::string good = SerializeImage(RichImage());
  TokenImage back;
  std::string error;
  // Line 5 is the serial number.
  ASSERT_FALSE(ParseImage(Edit(good, "serial 514BC3D4", "serial 514BC3"), back, &error));
  EXPECT_EQ(error, "line 5: expected serial with 4 bytes");
  // A cut file ends in a line without its end.
  const std::string cut = good.substr(0, good.find("device-name") + 5);
  ASSERT_FALSE(ParseImage(cut, back, &error));
  EXPECT_EQ(error, "line 6: the last line has no end (a cut file?)");
  ASSERT_FALSE(ParseImage(Edit(good, "device-name A\\B C\\D", "device-name " + std::string(600, 'x')), back, &error));
  EXPECT_EQ(error, "line 6: line longer than 512 characters");
}

struct BadImage {
  std::string what;
  std::string from;
  std::string to;
  int line;            // where the parser stops
  std::string reason;  // what it says is wrong there
};

// The default token's PIN records as the image writes them: the derived
// value of "123456" and the SO key of "12345678" under the build's settings.
const std::string kUserPinValue = qk_test::Hex(reference::DerivedPin("123456"));
const std::string kSoKeyValue = qk_test::Hex(reference::SoKey("12345678"));

// Column order: description, text replaced, replacement, the line of the
// refusal, its reason. Each row damages the image written for RichImage()
// in one place (the first occurrence of the text). In that image line 1 is
// the version, 2 the generation, 4 the device information, 5 the serial
// number, 6 the device name, 7 the MF, 9 and 13 the first data line and the
// end of the ApplicationListFile, 15 and 16 AD01's user PIN and SO key, 21
// the store DF, 22 the DirectoryFile, 54 and 55 the zeros and the end of the
// store's EF01, 56 the EF EF02 and 60 the end of the MF, the last line.
const BadImage kBadImages[] = {
    {"other version", "qk-vtoken-image 2", "qk-vtoken-image 3", 1, "not a token image of version 1 or 2"},
    {"generation of 7 bytes", "generation 00000000000000", "generation 000000000000", 2,
     "expected generation with 8 bytes"},
    {"short device info", "device-info 514B5654", "device-info 4B5654", 4, "expected device-info with 64 bytes"},
    {"serial of 3 bytes", "serial 514BC3D4", "serial 514BC3", 5, "expected serial with 4 bytes"},
    {"non-hex serial", "serial 514BC3D4", "serial 514BC3DX", 5, "expected serial with 4 bytes"},
    {"device name with a tab", "device-name A\\B C\\D", "device-name A\tB", 6,
     "device name not printable or too long"},
    {"master file with another FID", "df 3F00", "df 3F01", 7, "master file must be 3F00"},
    {"child with the MF's FID", "df DDFA", "df 3F00", 21, "reserved FID"},
    {"duplicate FID", "ef EF02", "ef 0001", 56, "FID twice in one DF"},
    {"EF larger than its DF's room", "ef 0001 0200", "ef 0001 5000", 22, "files larger than their DF"},
    {"DF larger than its parent's room", "df DDFA 4000", "df DDFA F000", 21, "files larger than their DF"},
    {"content longer than the file", "zeros 199", "zeros 200", 54, "bad zeros line"},
    {"content shorter than the file", "zeros 199", "zeros 198", 55, "content shorter than the file"},
    {"zeros 0", "zeros 199", "zeros 0\n      zeros 199", 54, "bad zeros line"},
    {"number with a leading zero", "zeros 199", "zeros 0199", 54, "bad zeros line"},
    {"odd hex digits", "data 01", "data 0", 9, "bad data line"},
    {"unknown word", "zeros 199", "blanks 199", 54, "expected data, zeros or end"},
    {"tries above max", "user-pin " + kUserPinValue + " 10 10", "user-pin " + kUserPinValue + " 11 10", 15,
     "tries out of range"},
    {"max tries 16", "so-key " + kSoKeyValue + " 10 10", "so-key " + kSoKeyValue + " 10 16", 16, "tries out of range"},
    {"short user PIN value", "user-pin " + kUserPinValue, "user-pin " + kUserPinValue.substr(0, 10), 15,
     "expected value, tries left and maximum tries"},
    {"attributes too short", "df DDFA 4000 00000000000100000F", "df DDFA 4000 00000000000100", 21,
     "expected FID, size and 9 attribute bytes"},
    {"trailing space", "end\n", "end \n", 13, "expected data, zeros or end"},
    {"missing end", "    end\n  end\nend\n", "    end\n  end\n", 60, "the file ends here (a cut file?)"},
    {"text after the master file", "    end\n  end\nend\n", "    end\n  end\nend\nend\n", 61,
     "text after the master file"},
};

std::string LineAndReason(const BadImage &b) { return "line " + std::to_string(b.line) + ": " + b.reason; }

TEST(ImageFormat, MalformedImagesAreRefused) {
  const std::string good = SerializeImage(RichImage());
  for (const auto &b : kBadImages) {
    TokenImage back;
    std::string error;
    EXPECT_FALSE(ParseImage(Edit(good, b.from, b.to), back, &error)) << b.what;
    EXPECT_EQ(error, LineAndReason(b)) << b.what;
  }
}

class RefusedImages : public vttest::VtokenTest {};

TEST_F(RefusedImages, TheProblemNamesTheFileTheLineAndTheReason) {
  const std::string good = SerializeImage(RichImage());
  const std::string path = vttest::ImagePath(0);
  for (const auto &b : kBadImages) {
    vttest::Spit(path, Edit(good, b.from, b.to));
    EXPECT_EQ(VtFileExists(0, "AD01"), VT_ERR_IMAGE) << b.what;
    char problem[512] = {};
    ASSERT_EQ(VtLastProblem(problem, sizeof problem), VT_OK);
    // The reason ends where the folder's own words begin.
    EXPECT_EQ(std::string(problem).rfind(path + ": " + LineAndReason(b) + ";", 0), 0u) << b.what << ": " << problem;
  }
}

TEST(ImageFormat, DefaultImageHasTheUserPinOf123456) {
  const std::string text = SerializeImage(RichImage());
  EXPECT_NE(text.find("user-pin " + kUserPinValue + " 10 10\n"), std::string::npos);
  EXPECT_NE(text.find("so-key " + kSoKeyValue + " 10 10\n"), std::string::npos);
}

TEST(ImageFormat, EveryTruncationIsRefused) {
  const std::string good = SerializeImage(RichImage());
  TokenImage back;
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(ParseImage(good.substr(0, n), back)) << "cut at " << n;
}

TEST(ImageFormat, ByteFlipsNeverCrashAndNeverBreakTheBounds) {
  // Every changed byte either still parses into a consistent image or is
  // refused; the sanitizers watch for anything worse.
  const std::string good = SerializeImage(RichImage());
  const char replacements[] = {'\0', '\n', ' ', '0', 'F', 'z', '9', '\xFF'};
  uint32_t state = 12345;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1103515245u + 12345u;
    std::string t = good;
    t[state % t.size()] = replacements[(state >> 16) % sizeof replacements];
    TokenImage back;
    if (ParseImage(t, back)) {
      EXPECT_LE(back.mf.UsedSpace(), back.mf.size);
      EXPECT_LE(back.deviceName.size(), vt::kDeviceNameMax);
    }
  }
}

TEST(ImageFormat, NestingAndCountsAreBounded) {
  // Nine DFs deep: one level more than the format allows.
  std::string deep = SerializeImage(RichImage());
  std::string nest, ends;
  for (int d = 0; d < 9; ++d) {
    nest += "df 0D0" + std::to_string(d) + " 0010 000000000000000000\n";
    ends += "end\n";
  }
  deep = Edit(deep, "df DDFA 4000", nest + ends + "df DDFA 4000");
  TokenImage back;
  EXPECT_FALSE(ParseImage(deep, back));

  // 300 EFs of size 0 in one DF: more than 255 children.
  std::string many = SerializeImage(RichImage());
  std::string efs;
  for (int i = 0; i < 300; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "ef %04X 0000 000000000000000000\nend\n", 0x1000 + i);
    efs += line;
  }
  many = Edit(many, "df DDFA 4000", efs + "df DDFA 4000");
  EXPECT_FALSE(ParseImage(many, back));
}

TEST(ImageFormat, OverlongLinesAndFilesAreRefused) {
  std::string good = SerializeImage(RichImage());
  std::string longName = Edit(good, "device-name A\\B C\\D", "device-name " + std::string(600, 'x'));
  TokenImage back;
  EXPECT_FALSE(ParseImage(longName, back));
  std::string huge = good + std::string(vt::kMaxImageFileSize, '\n');
  EXPECT_FALSE(ParseImage(huge, back));
}

}  // namespace
