// The card's file system as the library drives it: selection, DF
// information, creation and erasure under the PemoAuthenticate right, space
// accounting, and reads and updates bounded by the file.
#include <cstring>

#include "card_fixture.h"

using namespace vttest;

namespace {

// Sends the card's file commands through one or two Card handles and compares each status word
// with the expected one. What a command did is then often checked by path with the Vt calls, which
// do not go through a handle's selection. Three tests loop over a table of cases; the others run
// one sequence whose order matters: select a DF, authenticate, create or erase, and select an EF
// before reading or updating it. The figures rest on the starting contents: AD01 has a total of
// 0xF000 bytes, of which 326 are taken.
class CardFiles : public VtokenTest {};

// ---- Selection --------------------------------------------------------------

struct SelectCase {
  const char *what;
  // Handed to CosSelectFile as they stand. lc is not derived from data, so a new row must keep the
  // two in step; in the rows here lc equals the number of bytes in data.
  int p1, p2, lc;
  const char *data;  // hex
  uint16_t sw;
};

// Column order: description, P1, P2, Lc, data, expected status word. Every
// case starts with AD01 current.
const SelectCase kSelectCases[] = {
    {"MF without data", 0, 0, 0, "", 0x9000},
    {"MF by its FID", 0, 0, 2, "3F00", 0x9000},
    {"MF by another FID", 0, 0, 2, "AD01", 0x6A82},
    {"MF with a one-byte Lc", 0, 0, 1, "3F", 0x6700},
    {"EF of the current DF", 2, 0, 2, "EF01", 0x9000},
    {"absent EF", 2, 0, 2, "EF09", 0x6A82},
    {"absent DF", 1, 0, 2, "DF11", 0x6A82},
    {"DF where an EF is named", 1, 0, 2, "EF01", 0x6A82},
    {"P2 other than 0", 2, 4, 2, "EF01", 0x6A86},
    {"unknown P1", 4, 0, 2, "EF01", 0x6A86},
    {"FID with Lc 1", 2, 0, 1, "EF", 0x6700},
    {"FID with Lc 3", 1, 0, 3, "DDFA00", 0x6700},
};

TEST_F(CardFiles, SelectAnswersAsTheCardDoes) {
  Card card;
  ASSERT_TRUE(card);
  for (const auto &c : kSelectCases) {
    // Rows that succeed move the selection, for example to the MF, so without this step a row's
    // answer would depend on the rows before it.
    ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
    Bytes data = Hex(c.data);
    StatusWord sw = 0;
    // The return value and the status word are separate results: a refusal by the card still
    // returns 0 and shows in sw alone. A row without data passes a null pointer explicitly, since
    // data() of an empty vector need not be null.
    ASSERT_EQ(CosSelectFile(card.get(), c.p1, c.p2, c.lc, data.empty() ? nullptr : data.data(), &sw), 0) << c.what;
    EXPECT_EQ(sw, c.sw) << c.what;
  }
}

TEST_F(CardFiles, ChildDfSelectionIsRelativeToTheCurrentDf) {
  Card card;
  // AD01 is a child of the MF, not of AD01 itself.
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  EXPECT_EQ(card.SelectDf(0xAD01), 0x6A82);
  // A DF of the MF's EF namesake: EF01 under the MF is an EF, so no DF.
  EXPECT_EQ(card.SelectMf(), 0x9000);
  EXPECT_EQ(card.SelectDf(0xEF01), 0x6A82);
}

TEST_F(CardFiles, EfSelectionKeepsTheCurrentDf) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  uint32_t total = 0, free = 0;
  ASSERT_TRUE(card.Space(total, free));
  // The total tells which DF is current: 0xF000 for AD01, 0xFFFF for the MF.
  EXPECT_EQ(total, 0xF000u) << "the DF information is still that of AD01";
}

TEST_F(CardFiles, SelectingTheMfOrADfForgetsTheCurrentEf) {
  uint8_t buf[2];
  Card card;
  ASSERT_EQ(card.SelectMf(), 0x9000);
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  // This read has to succeed first; it shows that the 0x6986 below comes from the new selection
  // and not from an EF that was never readable. The MF is already current when it is selected
  // again, and even that drops the EF.
  ASSERT_EQ(card.Read(0, 2, buf), 0x9000);
  ASSERT_EQ(card.SelectMf(), 0x9000);
  EXPECT_EQ(card.Read(0, 2, buf), 0x6986);
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  ASSERT_EQ(card.SelectDf(0xAD01), 0x9000);
  EXPECT_EQ(card.Read(0, 2, buf), 0x6986);
}

TEST_F(CardFiles, AFailedSelectionLeavesTheSelectionAsItWas) {
  uint8_t buf[2];
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  EXPECT_EQ(card.SelectEf(0xEF55), 0x6A82);
  EXPECT_EQ(card.SelectDf(0xDF55), 0x6A82);
  ASSERT_EQ(card.Read(0, 2, buf), 0x9000);
  // The first two bytes are a big-endian number: 01 44 is 1 * 256 + 68 = 324.
  EXPECT_EQ(buf[0] * 256 + buf[1], 324) << "still the application info file of AD01";
}

TEST_F(CardFiles, FileInfoGivesFidSizesAndFreeSpaceBigEndian) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  uint8_t info[64];
  StatusWord sw = 0;
  ASSERT_EQ(CosGetFileInfo(card.get(), info, &sw), 0);
  ASSERT_EQ(sw, 0x9000);
  EXPECT_EQ(info[0], 0xAD);
  EXPECT_EQ(info[1], 0x01);
  EXPECT_EQ(info[5] * 256 + info[6], 0xF000);
  // 0xF000 - 326 is 61440 - 326 = 61114, which arrives as the bytes EE BA.
  EXPECT_EQ(info[13] * 256 + info[14], 0xF000 - 326);
}

// ---- Creation, rights and space --------------------------------------------

TEST_F(CardFiles, CreationNeedsTheRightOfTheCurrentDfOrOneAbove) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  EXPECT_EQ(card.CreateDf(0xDDFA, 0x1000), 0x6982) << "no right yet";
  ASSERT_TRUE(card.Authenticate());
  ASSERT_EQ(card.CreateDf(0xDDFA, 0x1000), 0x9000);
  // The new DF is current, and the right granted in AD01 covers it.
  EXPECT_EQ(card.CreateEf(0x0001, 512), 0x9000);
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA/0001"), 1);
  // Outside AD01 the right does not reach.
  ASSERT_EQ(card.SelectMf(), 0x9000);
  EXPECT_EQ(card.CreateEf(0xEF02, 16), 0x6982);
}

// A right behaves differently from the current EF: leaving AD01 for the MF and coming back needs
// no second Authenticate before the create.
TEST_F(CardFiles, ARightStaysWhileOtherFilesAreSelected) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_TRUE(card.Authenticate());
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  ASSERT_EQ(card.SelectMf(), 0x9000);
  ASSERT_EQ(card.SelectDf(0xAD01), 0x9000);
  EXPECT_EQ(card.CreateEf(0x0100, 10), 0x9000);
}

TEST_F(CardFiles, RightsBelongToOneHandleAndEndWithResetOrClose) {
  {
    Card a, b;
    ASSERT_EQ(a.SelectPath({0xAD01}), 0x9000);
    ASSERT_EQ(b.SelectPath({0xAD01}), 0x9000);
    ASSERT_TRUE(a.Authenticate());
    EXPECT_EQ(b.CreateEf(0x0101, 10), 0x6982) << "b has no right of its own";
    // The same FID as in b's refused create: had that attempt left a file behind, the answer here
    // would be 0x6A89 instead of 0x9000.
    EXPECT_EQ(a.CreateEf(0x0101, 10), 0x9000);
    ASSERT_EQ(a.Reset(), 0);
    // The reset made the MF current. AD01 must be selected again, or the refusal below would only
    // show that the MF is out of reach of the right.
    ASSERT_EQ(a.SelectPath({0xAD01}), 0x9000);
    EXPECT_EQ(a.CreateEf(0x0102, 10), 0x6982) << "the reset took the right";
  }
  Card c;
  ASSERT_EQ(c.SelectPath({0xAD01}), 0x9000);
  EXPECT_EQ(c.CreateEf(0x0103, 10), 0x6982);
}

TEST_F(CardFiles, NewEfIsZeroFilledAndDoesNotBecomeCurrent) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_TRUE(card.Authenticate());
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  ASSERT_EQ(card.CreateEf(0x0200, 40), 0x9000);
  uint8_t buf[2];
  ASSERT_EQ(card.Read(0, 2, buf), 0x9000);
  EXPECT_EQ(buf[0] * 256 + buf[1], 324) << "EF01 is still the current EF";
  EXPECT_EQ(ReadBack(0, "AD01/0200"), Bytes(40, 0));
}

struct CreateCase {
  const char *what;
  int kind, length;
  uint16_t fid, size;
  uint16_t sw;
};

// Column order: description, kind, Lc, FID, size, expected status word. Run in
// AD01 with the right granted; AD01 holds EF01 and has 0xF000 - 326 free.
const CreateCase kCreateCases[] = {
    {"EF that fits", 3, 13, 0x0300, 100, 0x9000},
    {"DF that fits", 2, 13, 0x0301, 100, 0x9000},
    {"EF that takes all the room", 3, 13, 0x0302, 0xF000 - 326, 0x9000},
    {"one byte more than the room", 3, 13, 0x0303, 0xF000 - 325, 0x6A84},
    {"DF larger than the room", 2, 13, 0x0304, 0xF000, 0x6A84},
    {"FID of an existing EF", 3, 13, 0xEF01, 10, 0x6A89},
    {"FID of an existing EF, as a DF", 2, 13, 0xEF01, 10, 0x6A89},
    {"the MF's FID", 3, 13, 0x3F00, 10, 0x6A80},
    {"FID FFFF", 2, 13, 0xFFFF, 10, 0x6A80},
    {"unknown kind", 1, 13, 0x0305, 10, 0x6A86},
    {"kind 4", 4, 13, 0x0305, 10, 0x6A86},
    {"short create data", 3, 12, 0x0305, 10, 0x6700},
    {"long create data", 3, 14, 0x0305, 10, 0x6700},
};

TEST_F(CardFiles, CreateFileAnswers) {
  for (const auto &c : kCreateCases) {
    // Each row needs the starting contents and a new handle. Otherwise the 200 bytes taken by the
    // first two rows would make the third, which asks for all 61114 free bytes, fail.
    ASSERT_EQ(VtResetFolder(1), VT_OK);
    Card card;
    ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
    ASSERT_TRUE(card.Authenticate());
    // FID and size, both big-endian, then zeros: FID 0x0300 with size 100 starts 03 00 00 64. The
    // array has 14 bytes so that the longest Lc in the table stays inside it.
    uint8_t data[14] = {static_cast<uint8_t>(c.fid >> 8), static_cast<uint8_t>(c.fid),
                        static_cast<uint8_t>(c.size >> 8), static_cast<uint8_t>(c.size)};
    StatusWord sw = 0;
    ASSERT_EQ(CosCreateFile(card.get(), c.kind, c.length, data, &sw), 0) << c.what;
    EXPECT_EQ(sw, c.sw) << c.what;
    uint32_t total = 0, free = 0;
    ASSERT_EQ(VtDfSpace(0, "AD01", &total, &free), VT_OK);
    // An accepted EF or DF costs exactly its stated size, a refused one nothing: 61114 - 100 =
    // 61014 after the first row, 0 after the one that takes all the room.
    EXPECT_EQ(free, c.sw == 0x9000 ? 0xF000u - 326 - c.size : 0xF000u - 326) << c.what;
  }
}

TEST_F(CardFiles, FreeSpaceCountsEfSizesAndChildDfTotals) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_TRUE(card.Authenticate());
  uint32_t total = 0, free0 = 0, free = 0;
  ASSERT_TRUE(card.Space(total, free0));
  ASSERT_EQ(card.CreateDf(0xDDFA, 0x2000), 0x9000);
  // Creating DDFA made it current, so this is its own figure and not AD01's, and the two EFs below
  // go into it.
  ASSERT_TRUE(card.Space(total, free));
  EXPECT_EQ(total, 0x2000u);
  EXPECT_EQ(free, 0x2000u) << "an empty DF has all its size free";
  ASSERT_EQ(card.CreateEf(0x0001, 512), 0x9000);
  ASSERT_EQ(card.CreateEf(0xEF01, 130), 0x9000);
  ASSERT_TRUE(card.Space(total, free));
  EXPECT_EQ(free, 0x2000u - 512 - 130);
  // Files inside DDFA do not change AD01's figure: DDFA counts its total.
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_TRUE(card.Space(total, free));
  // The 0x2000 bytes are taken off once, when DDFA is created. If its files counted here too, the
  // figure would be 512 + 130 = 642 bytes lower.
  EXPECT_EQ(free, free0 - 0x2000);
}

TEST_F(CardFiles, EraseEmptiesTheCurrentDfUnderTheRight) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_TRUE(card.Authenticate());
  ASSERT_EQ(card.CreateDf(0xDDFA, 0x1000), 0x9000);
  ASSERT_EQ(card.CreateEf(0x0001, 512), 0x9000);
  ASSERT_EQ(card.CreateDf(0xDF01, 0x100), 0x9000);
  // Drops the right that the creates needed, so that the first Erase below is tried without one.
  ASSERT_EQ(card.Reset(), 0);

  ASSERT_EQ(card.SelectPath({0xAD01, 0xDDFA}), 0x9000);
  EXPECT_EQ(card.Erase(), 0x6982);
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA/0001"), 1);
  ASSERT_TRUE(card.Authenticate());
  // Gives the erase a current EF to clear; without it the 0x6986 at the end would hold anyway and
  // prove nothing.
  ASSERT_EQ(card.SelectEf(0x0001), 0x9000);
  EXPECT_EQ(card.Erase(), 0x9000);
  // VtFileExists answers 2 for a DF, 1 for an EF and 0 for nothing at that path.
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA"), 2) << "the DF itself stays";
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA/0001"), 0);
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA/DF01"), 0);
  uint32_t total = 0, free = 0;
  ASSERT_TRUE(card.Space(total, free)) << "DDFA is still the current DF";
  EXPECT_EQ(free, 0x1000u);
  uint8_t buf[1];
  EXPECT_EQ(card.Read(0, 1, buf), 0x6986) << "no current EF after the erase";
}

// ---- Reading and updating ----------------------------------------------------

struct TransferCase {
  const char *what;
  uint32_t offset;
  int32_t count;
  uint16_t sw;
};

// Column order: description, offset, count, expected status word; on a
// 300-byte EF.
const TransferCase kTransferCases[] = {
    {"first byte", 0, 1, 0x9000},
    {"128 bytes", 0, 128, 0x9000},
    {"ends on the last byte", 172, 128, 0x9000},
    {"last byte alone", 299, 1, 0x9000},
    {"one byte past the end", 173, 128, 0x6B00},
    {"starts at the end", 300, 1, 0x6B00},
    {"far outside", 0xFF00, 1, 0x6B00},
    {"count 0", 0, 0, 0x6700},
    {"count 129", 0, 129, 0x6700},
    {"negative count", 0, -1, 0x6700},
};

TEST_F(CardFiles, ReadAndUpdateStayInsideTheFile) {
  ASSERT_EQ(VtCreateEf(0, "AD01/0400", 300), VT_OK);
  Bytes pattern(300);
  // As 7 is odd, 256 bytes in a row are all different, so a read from a wrong offset shows. Offset
  // 172 holds 1205 mod 256 = 181.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(VtWriteFile(0, "AD01/0400", 0, pattern.data(), 300), VT_OK);
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0x0400), 0x9000);
  for (const auto &c : kTransferCases) {
    uint8_t buf[256];
    // A known filler, renewed for each row, makes stray writes visible: at buf[count] after a good
    // read, at buf[0] after a refused one.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(card.Read(c.offset, c.count, buf), c.sw) << c.what;
    if (c.sw == 0x9000) {
      EXPECT_EQ(Bytes(buf, buf + c.count), Bytes(pattern.begin() + c.offset, pattern.begin() + c.offset + c.count)) << c.what;
      EXPECT_EQ(buf[c.count], 0xEE) << c.what << ": wrote past count";
    } else {
      EXPECT_EQ(buf[0], 0xEE) << c.what << ": a refused read wrote data";
    }
    // A count of 0 or -1 leaves data empty, and buf is passed in its place so that the pointer
    // stays valid. For 129 the vector really has 129 bytes.
    Bytes data(c.count > 0 && c.count <= 200 ? static_cast<size_t>(c.count) : 0, 0xA5);
    StatusWord sw = 0;
    // The offset travels as a high and a low byte: 300 is sent as 1 and 44.
    ASSERT_EQ(CosUpdateBinary(card.get(), 0, static_cast<int32_t>(c.offset >> 8), static_cast<int32_t>(c.offset & 0xFF),
                              c.count, data.empty() ? buf : data.data(), &sw),
              0)
        << c.what;
    EXPECT_EQ(sw, c.sw) << c.what;
    Bytes after = ReadBack(0, "AD01/0400");
    if (c.sw == 0x9000) {
      // pattern follows the file through the rows, so the next read is compared with what earlier
      // updates left: the 128-byte read already expects 0xA5 in its first byte.
      for (int32_t i = 0; i < c.count; ++i) pattern[c.offset + i] = 0xA5;
    }
    EXPECT_EQ(after, pattern) << c.what << ": a refused update must write nothing";
  }
}

TEST_F(CardFiles, ReadAndUpdateNeedAnEf) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  uint8_t buf[4] = {};
  EXPECT_EQ(card.Read(0, 4, buf), 0x6986);
  EXPECT_EQ(card.Update(0, Bytes(4, 1)), 0x6986);
}

TEST_F(CardFiles, SizedFileTransferInChunks) {
  // The library's way: a 2-byte length, then the data in commands of 128.
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_TRUE(card.Authenticate());
  ASSERT_EQ(card.CreateEf(0x0500, 2 + 300), 0x9000);
  ASSERT_EQ(card.SelectEf(0x0500), 0x9000);
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // 0x012C is 300, the length of the data. The chunks of 128, 128 and 44 bytes go to offsets 2,
  // 130 and 258, and the last ends at 302, the size of the EF.
  ASSERT_EQ(card.Update(0, {0x01, 0x2C}), 0x9000);
  ASSERT_EQ(card.Update(2, Bytes(data.begin(), data.begin() + 128)), 0x9000);
  ASSERT_EQ(card.Update(130, Bytes(data.begin() + 128, data.begin() + 256)), 0x9000);
  ASSERT_EQ(card.Update(258, Bytes(data.begin() + 256, data.end())), 0x9000);
  Bytes expect = {0x01, 0x2C};
  expect.insert(expect.end(), data.begin(), data.end());
  EXPECT_EQ(ReadBack(0, "AD01/0500"), expect);
}

// ---- Handles ------------------------------------------------------------------

TEST_F(CardFiles, HandlesAreIndependent) {
  Card a, b;
  ASSERT_EQ(a.SelectPath({0xAD01}), 0x9000);
  // b selects after a does, so a selection shared between handles would make a report the MF's
  // 0xFFFF below.
  ASSERT_EQ(b.SelectMf(), 0x9000);
  uint32_t total = 0, free = 0;
  ASSERT_TRUE(a.Space(total, free));
  EXPECT_EQ(total, 0xF000u);
  ASSERT_TRUE(b.Space(total, free));
  EXPECT_EQ(total, 0xFFFFu);
}

TEST_F(CardFiles, ResetStartsAtTheMfAndAnswers) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  uint8_t atr[64];
  // The filler is not 0, so the zero expected in the last byte must have been written by the
  // reset.
  std::memset(atr, 0xEE, sizeof atr);
  ASSERT_EQ(CosReset(card.get(), atr), 0);
  EXPECT_EQ(atr[0], 0x3B);
  EXPECT_EQ(atr[63], 0) << "all 64 bytes are filled";
  uint32_t total = 0, free = 0;
  ASSERT_TRUE(card.Space(total, free));
  EXPECT_EQ(total, 0xFFFFu) << "the MF is current";
}

TEST_F(CardFiles, AnotherHandleErasingTheCurrentDfLeavesNothingToSelectFrom) {
  Card a, b;
  ASSERT_EQ(a.SelectPath({0xAD01}), 0x9000);
  ASSERT_TRUE(a.Authenticate());
  ASSERT_EQ(a.CreateDf(0xDDFA, 0x100), 0x9000);
  ASSERT_EQ(b.SelectPath({0xAD01, 0xDDFA}), 0x9000);
  // CreateDf left a inside DDFA. Erasing from there would only empty DDFA; from AD01 it removes
  // DDFA itself, which is still b's current DF.
  ASSERT_EQ(a.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(a.Erase(), 0x9000);
  uint32_t total = 0, free = 0;
  EXPECT_FALSE(b.Space(total, free));
  EXPECT_EQ(b.SelectEf(0x0001), 0x6A82);
  EXPECT_EQ(b.SelectMf(), 0x9000) << "the MF is always there";
}

}  // namespace
