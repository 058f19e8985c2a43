// The file store against the virtual token. The directory image is always
// read back through the virtual token, never through the library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qk_keydev.h"
#include "support/library_fixture.h"
#include "support/store_image.h"

namespace {

// The directory image as the token holds it, decoded independently of the
// library.
using Entry = qk_test::StoreEntry;
using Image = qk_test::StoreImage;

// The check is an EXPECT because gtest's ASSERT macros work only in functions that return void. A
// missing DirectoryFile therefore fails the test but does not stop it, and the caller goes on with
// an image whose present flag is false.
Image ReadImage() {
  const Image image = qk_test::ReadStoreImage();
  EXPECT_TRUE(image.present) << "no DirectoryFile of 512 bytes";
  return image;
}

// Gives the token's own figure for the store directory, which is not the counter kept inside the
// directory image. Tests that need both compare them.
uint32_t StoreFreeSpace() {
  uint32_t total = 0, free = 0;
  EXPECT_EQ(VtDfSpace(0, "AD01/DDFA", &total, &free), VT_OK);
  return free;
}

// Each byte is the one before plus 7, modulo 256, so seed 3 gives 3, 10, 17. Since 7 is odd the
// sequence repeats only after 256 bytes, so two neighbouring 128-byte chunks differ and a swapped
// or repeated chunk shows up in a comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

class FileStoreTest : public LibraryTest {
 protected:
  // Both PINs are set to known defaults, so a test can verify them by constant. If this ASSERT
  // fails, gtest does not run the test body.
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(VtPersonalise(0, kDefaultUserPin, kDefaultSoPin), VT_OK);
  }
};

TEST_F(FileStoreTest, FirstCreateBuildsTheStore) {
  // The application's room has to be measured before the create, because the store directory is
  // carved out of it.
  uint32_t appTotal = 0, appFree = 0;
  ASSERT_EQ(VtDfSpace(0, "AD01", &appTotal, &appFree), VT_OK);
  ASSERT_EQ(VtFileExists(0, "AD01/DDFA"), 0);
  // The arguments after the FileId are the delete, read and write conditions, then the content
  // size, as the entry checks below show. A condition is 0 for free, 1 for the SO PIN and 2 for
  // the user PIN.
  EXPECT_CODE(TK_CreateFile(kDeviceA, 0x1234, 2, 0, 1, 500), QK_OK);
  uint32_t storeTotal = 0, storeFree = 0;
  ASSERT_EQ(VtDfSpace(0, "AD01/DDFA", &storeTotal, &storeFree), VT_OK);
  EXPECT_EQ(storeTotal, appFree - 512) << "the store takes the application's room less 512";
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA/EF01"), 1);

  const Image image = ReadImage();
  // 304 is 4 bytes ahead of the entries plus 30 entries of 10 bytes. The 2-byte length field in
  // front does not count itself.
  EXPECT_EQ(image.length, 304u);
  // G is the store's free space after the DirectoryFile was made.
  const uint32_t g = storeTotal - 512;
  // A data file takes 130 bytes more than the size asked for, so 500 becomes 630, and the counter
  // drops by the full 630.
  EXPECT_EQ(image.counter, g - (500 + 130));
  EXPECT_EQ(image.entries[0].fileId, 0x1234);
  EXPECT_EQ(image.entries[0].fid, 0xEF01);
  EXPECT_EQ(image.entries[0].size, 630);
  EXPECT_EQ(image.entries[0].state, 1);
  EXPECT_EQ(image.entries[0].read, 0);
  EXPECT_EQ(image.entries[0].write, 1);
  EXPECT_EQ(image.entries[0].del, 2);
  // The unused entries already carry the file identifiers they will use, 0xEF02 up to 0xEF1E,
  // while the other fields are zero. OR-ing those fields tests them all at once.
  for (int i = 1; i < 30; ++i) {
    const Entry &e = image.entries[i];
    EXPECT_EQ(e.fid, 0xEF01 + i) << i;
    EXPECT_EQ(e.fileId | e.size | e.state | e.read | e.write | e.del, 0) << i;
  }
  // The raw bytes keep both byte orders: FileId low byte first, size high byte first.
  uint8_t raw[2 + 14];
  uint32_t size = 0;
  // The 16-byte buffer is smaller than the 512-byte file, and the token answers with a capacity
  // error, so the bytes are compared from a full-size read.
  ASSERT_EQ(VtReadFile(0, "AD01/DDFA/0001", raw, sizeof raw, &size), VT_ERR_CAPACITY);
  uint8_t full[512];
  ASSERT_EQ(VtReadFile(0, "AD01/DDFA/0001", full, sizeof full, &size), VT_OK);
  // In order: FileId 0x1234, file identifier 0xEF01, size 0x0276 = 630, state 1, then read 0,
  // write 1 and delete 2. The entry starts at offset 6, after the 2-byte length and the 4 bytes
  // ahead of the entries.
  const uint8_t expectedEntry0[10] = {0x34, 0x12, 0xEF, 0x01, 0x02, 0x76, 0x01, 0x00, 0x01, 0x02};
  EXPECT_EQ(0, std::memcmp(full + 2 + 4, expectedEntry0, 10));
}

// A create for a FileId that is already there reports success but ignores the new conditions and
// size, so a caller cannot use it to resize a file or change its protection.
TEST_F(FileStoreTest, CreatingAnExistingFileIdChangesNothing) {
  ASSERT_CODE(TK_CreateFile(kDeviceA, 5, 0, 0, 0, 100), QK_OK);
  const Image before = ReadImage();
  EXPECT_CODE(TK_CreateFile(kDeviceA, 5, 1, 1, 1, 4000), QK_OK);
  const Image after = ReadImage();
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
}

TEST_F(FileStoreTest, ContentsOfEverySizeReadBackWithChunkedCommands) {
  // A create of 2000 makes a data file of 2130 bytes. Two hold the stored length, so the content
  // may be up to 2128 bytes, which is largest + 128.
  const uint32_t largest = 2000;
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 0, 0, largest), QK_OK);
  // Columns: length, data commands of a write or read (128 bytes at most each).
  const struct {
    // The last case is 2128 bytes: 16 full commands carry 2048 and a 17th carries the remaining
    // 80.
    int32_t length;
    int commands;
  } kCases[] = {{0, 0}, {1, 1}, {127, 1}, {128, 1}, {129, 2}, {256, 2}, {257, 3}, {largest + 128, 17}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.length);
    // The seed follows the length, so it differs from one case to the next and bytes left over
    // from the previous write cannot pass as the new content.
    const std::vector<uint8_t> data = Pattern(c.length, static_cast<uint8_t>(c.length));
    VtLogClear();
    ASSERT_CODE(TK_WriteFile(kDeviceA, 1, data.data(), c.length), QK_OK);
    EXPECT_EQ(CountOps("CosUpdateBinary"), 1 + c.commands) << "the length, then the data";
    // The 8 extra bytes are guards: a read that copies past the content overwrites the first of
    // them.
    std::vector<uint8_t> back(c.length + 8, 0xEE);
    int32_t length = -1;
    VtLogClear();
    ASSERT_CODE(TK_ReadFile(kDeviceA, 1, back.data(), &length), QK_OK);
    // A read first loads the directory: one command for its length, then 304 bytes as 128 + 128 +
    // 48. What remains is the data file's own length and its chunks.
    EXPECT_EQ(CountOps("CosReadBinary") - 1 /* directory length */ - 3 /* directory data */, 1 + c.commands);
    EXPECT_EQ(length, c.length);
    if (c.length > 0) {
      EXPECT_EQ(0, std::memcmp(back.data(), data.data(), c.length));
    }
    EXPECT_EQ(back[c.length], 0xEE) << "nothing behind the content is written";
    // With a null buffer only the length comes back, read with one command.
    VtLogClear();
    length = -1;
    ASSERT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_OK);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(CountOps("CosReadBinary"), 1 + 3 + 1);
  }
  // One byte more than the data file holds is refused and nothing is written.
  const std::vector<uint8_t> tooLong = Pattern(largest + 129, 3);
  VtLogClear();
  EXPECT_CODE(TK_WriteFile(kDeviceA, 1, tooLong.data(), static_cast<int32_t>(tooLong.size())), QK_E_WRITE_FILE);
  EXPECT_EQ(CountOps("CosUpdateBinary"), 0);
  // The length read afterwards is still the 2128 of the last good write, so the refused write left
  // the old content's length in place.
  int32_t length = 0;
  ASSERT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_OK);
  EXPECT_EQ(length, static_cast<int32_t>(largest + 128));
}


// Lengths are checked in the library before the device is even looked up, which is why the command
// log stays completely empty. 65536 is the first value that a 2-byte length field cannot hold.
TEST_F(FileStoreTest, WriteRefusesImpossibleLengthsBeforeAnyCardTraffic) {
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 0, 0, 10), QK_OK);
  const uint8_t byte = 1;
  // Columns: data, length.
  const struct {
    const uint8_t *data;
    int32_t length;
  } kCases[] = {{&byte, -1}, {&byte, 65536}, {nullptr, 1}, {&byte, INT32_MIN}};
  for (const auto &c : kCases) {
    VtLogClear();
    EXPECT_CODE(TK_WriteFile(kDeviceA, 1, c.data, c.length), QK_E_WRITE_FILE) << c.length;
    EXPECT_EQ(VtLogCount(), 0u);
  }
  EXPECT_CODE(TK_WriteFile(kDeviceA, 0x10000, nullptr, -1), QK_E_FILE_ID) << "the FileId is tested first";
  // A null pointer is refused only together with a length above zero; with length 0 it is a valid
  // way to empty a file.
  EXPECT_CODE(TK_WriteFile(kDeviceA, 1, nullptr, 0), QK_OK) << "no data is needed for an empty content";
}

// The entry's size field has 16 bits and stores the request plus 130. 65405 would give 65535 and
// just fit; 65406 gives 65536 and does not.
TEST_F(FileStoreTest, CreateRefusesSizesTheSizeFieldCannotHold) {
  VtLogClear();
  EXPECT_CODE(TK_CreateFile(kDeviceA, 1, 0, 0, 0, 65406), QK_E_CREATE_FILE);
  // In 32-bit arithmetic 0xFFFFFFFF + 130 wraps round to 129, which looks like a small file, so
  // the limit has to hold for the request itself and not for a wrapped sum.
  EXPECT_CODE(TK_CreateFile(0x5555, 1, 0, 0, 0, 0xFFFFFFFF), QK_E_CREATE_FILE) << "before the token is looked up";
  EXPECT_EQ(VtLogCount(), 0u);
  // These calls break two rules at once to pin the order of the checks: the FileId first, then the
  // access conditions, then the size.
  EXPECT_CODE(TK_CreateFile(kDeviceA, 0x10000, 0, 0, 0, 65406), QK_E_FILE_ID);
  EXPECT_CODE(TK_CreateFile(kDeviceA, 1, 0, 3, 0, 65406), QK_E_ACCESS_CONDITION);
  EXPECT_CODE(TK_CreateFile(kDeviceA, 1, 3, 0, 0, 10), QK_E_ACCESS_CONDITION);
  EXPECT_CODE(TK_CreateFile(kDeviceA, 1, 0, 0, 0, 0), QK_OK);
  EXPECT_EQ(ReadImage().entries[0].size, 130) << "size 0 makes a data file of 130 bytes";
}

// Each protected call presents the cached PIN to the card again, so the session must hold a
// verified PIN of the kind the condition names.
TEST_F(FileStoreTest, ProtectedFilesAskForTheirPin) {
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 0, 2, 50), QK_OK);  // write needs the user PIN
  ASSERT_CODE(TK_CreateFile(kDeviceA, 2, 0, 1, 1, 50), QK_OK);  // read and write need the SO PIN
  const uint8_t data[20] = {1, 2, 3};
  int32_t length = 0;
  VtLogClear();
  EXPECT_CODE(TK_WriteFile(kDeviceA, 1, data, 20), QK_E_PIN_REQUIRED);
  EXPECT_CODE(TK_ReadFile(kDeviceA, 2, nullptr, &length), QK_E_PIN_REQUIRED);
  EXPECT_EQ(CountOps("CosVerifyPin") + CountOps("CosTransmit"), 0) << "no PIN is sent without a proof";
  EXPECT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_OK) << "reading file 1 is free";

  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, kDefaultUserPin), QK_OK);
  VtLogClear();
  EXPECT_CODE(TK_WriteFile(kDeviceA, 1, data, 20), QK_OK);
  EXPECT_EQ(CountOps("CosVerifyPin"), 1) << "the cached PIN is proven again after the reset";
  // The two PINs are not ranked: a verified user PIN does not open a file that asks for the SO
  // PIN.
  EXPECT_CODE(TK_WriteFile(kDeviceA, 2, data, 20), QK_E_PIN_REQUIRED);

  ASSERT_CODE(TK_VerifySOPin(kDeviceA, kDefaultSoPin), QK_OK);
  VtLogClear();
  EXPECT_CODE(TK_WriteFile(kDeviceA, 2, data, 20), QK_OK);
  // The SO proof fetches a challenge from the card, where the user proof sends a CosVerifyPin
  // command.
  EXPECT_EQ(CountOps("CosGetChallenge"), 1);
  EXPECT_CODE(TK_ReadFile(kDeviceA, 2, nullptr, &length), QK_OK);
  EXPECT_EQ(length, 20);

  // Disconnecting drops both proofs, so the calls that worked a moment ago ask for their PINs
  // again.
  TK_DisconnectDev(kDeviceA);
  EXPECT_CODE(TK_WriteFile(kDeviceA, 1, data, 20), QK_E_PIN_REQUIRED);
  EXPECT_CODE(TK_ReadFile(kDeviceA, 2, nullptr, &length), QK_E_PIN_REQUIRED);
}

TEST_F(FileStoreTest, AProtectedWriteSendsExactlyTheseCommands) {
  ASSERT_CODE(TK_CreateFile(kDeviceA, 7, 0, 0, 2, 100), QK_OK);
  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, kDefaultUserPin), QK_OK);
  const uint8_t data[20] = {1, 2, 3};
  // Clearing the log after the create and the PIN check leaves only the write's own commands to
  // compare.
  VtLogClear();
  ASSERT_CODE(TK_WriteFile(kDeviceA, 7, data, sizeof data), QK_OK);
  // The lookup, the store path, the directory in 128-byte reads, the PIN
  // proven again, the store path again, then the length and the data. A
  // line ending in '*' is matched up to the star (the derived PIN depends on
  // the build's PIN-derivation key).
  const char *const kTranscript[] = {
      "CosOpen slot=0 -> handle",
      "CosGetDeviceInfo -> 0",
      "CosClose -> 0",
      "CosOpen slot=0 -> handle",
      "CosReset -> 0",
      "CosSelectFile p1=00 p2=00 lc=00 -> 9000",
      "CosSelectFile p1=01 p2=00 lc=02 data=AD01 -> 9000",
      "CosSelectFile p1=01 p2=00 lc=02 data=DDFA -> 9000",
      "CosSelectFile p1=02 p2=00 lc=02 data=0001 -> 9000",
      "CosReadBinary off=0000 count=02 -> 9000",
      "CosReadBinary off=0002 count=80 -> 9000",
      "CosReadBinary off=0082 count=80 -> 9000",
      "CosReadBinary off=0102 count=30 -> 9000",
      "CosSelectFile p1=00 p2=00 lc=00 -> 9000",
      "CosSelectFile p1=01 p2=00 lc=02 data=AD01 -> 9000",
      "CosVerifyPin ref=00 lc=06 data=*",
      "CosSelectFile p1=00 p2=00 lc=00 -> 9000",
      "CosSelectFile p1=01 p2=00 lc=02 data=AD01 -> 9000",
      "CosSelectFile p1=01 p2=00 lc=02 data=DDFA -> 9000",
      "CosSelectFile p1=02 p2=00 lc=02 data=EF01 -> 9000",
      "CosUpdateBinary off=0000 count=02 data=0014 -> 9000",
      "CosUpdateBinary off=0002 count=14 data=0102030000000000000000000000000000000000 -> 9000",
      "CosClose -> 0",
  };
  // This has to stop the test on a mismatch, because the loop below indexes kTranscript by log
  // position and a longer log would run past its end.
  ASSERT_EQ(VtLogCount(), sizeof kTranscript / sizeof kTranscript[0]) << LogText();
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    char line[512];
    ASSERT_EQ(VtLogText(i, line, sizeof line), VT_OK);
    const std::string expected = kTranscript[i];
    // The star itself is not compared: both lines are cut to the length of the text before it.
    if (!expected.empty() && expected.back() == '*')
      EXPECT_EQ(std::string(line).substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1)) << i;
    else
      EXPECT_EQ(std::string(line), expected) << i;
  }
}

TEST_F(FileStoreTest, ARefusedCachedPinIsForgottenBeforeItSpendsAnotherTry) {
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 2, 0, 50), QK_OK);
  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, kDefaultUserPin), QK_OK);
  // The PIN is changed on the token by other means.
  ASSERT_EQ(VtPersonalise(0, "999999", kDefaultSoPin), VT_OK);
  // The tries left are read from the token before and after, so the single try spent by the
  // refused proof is measured on the card's side.
  VtSecretRecord before{};
  ASSERT_EQ(VtGetUserPin(0, "AD01", &before), VT_OK);
  int32_t length = 0;
  // The first read after the change fails with the read's own code, since the card was asked and
  // refused. The next one reports a required PIN, since by then the session has forgotten it.
  EXPECT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_E_READ_FILE);
  VtSecretRecord after{};
  ASSERT_EQ(VtGetUserPin(0, "AD01", &after), VT_OK);
  EXPECT_EQ(after.triesLeft, before.triesLeft - 1);
  VtLogClear();
  EXPECT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_E_PIN_REQUIRED);
  EXPECT_EQ(CountOps("CosVerifyPin"), 0) << "no second try is spent";

  // A proof that fails for another reason keeps the session as it was.
  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, "999999"), QK_OK);
  VtClearFaults();
  VtLogClear();
  // This read succeeds and serves as a rehearsal: its log shows which command number the PIN check
  // has, and the same read is then repeated with that command made to fail.
  ASSERT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_OK);
  uint32_t verifyNumber = 0;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    ASSERT_EQ(VtLogGet(i, &r), VT_OK);
    if (std::string(r.name) == "CosVerifyPin") verifyNumber = r.number;
  }
  // Zero means that no CosVerifyPin was found, and the fault below would then hit nothing useful.
  ASSERT_GT(verifyNumber, 0u);
  VtClearFaults();
  // 0x6F00 is a general failure and not a refusal of the PIN, so the read fails but the verified
  // PIN stays usable for the next call.
  VtFailCommand(verifyNumber, 0x6F00);
  EXPECT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_E_READ_FILE);
  VtClearFaults();
  EXPECT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_OK) << "the flag survived a failed command";
}

TEST_F(FileStoreTest, DeleteProvesThePinToTheCard) {
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 2, 0, 0, 50), QK_OK);
  ASSERT_CODE(TK_CreateFile(kDeviceA, 2, 1, 0, 0, 50), QK_OK);
  const Image before = ReadImage();
  VtLogClear();
  EXPECT_CODE(TK_DeleteFile(kDeviceA, 1), QK_E_PIN_REQUIRED);
  EXPECT_EQ(CountOps("CosVerifyPin"), 0);
  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, kDefaultUserPin), QK_OK);
  // A proof made for another token's PIN is refused by this one.
  ASSERT_EQ(VtPersonalise(0, "777777", kDefaultSoPin), VT_OK);
  // The refusal makes the session forget the old PIN, which is why the new one must be verified
  // before the delete can succeed.
  EXPECT_CODE(TK_DeleteFile(kDeviceA, 1), QK_E_DELETE_FILE);
  Image now = ReadImage();
  EXPECT_EQ(0, std::memcmp(&before, &now, sizeof now)) << "a refused proof changes nothing";
  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, "777777"), QK_OK);
  VtLogClear();
  EXPECT_CODE(TK_DeleteFile(kDeviceA, 1), QK_OK);
  EXPECT_EQ(CountOps("CosVerifyPin"), 1);
  now = ReadImage();
  EXPECT_EQ(now.entries[0].fileId, 0);
  // A deleted entry moves to state 2 and keeps its file identifier and its size, 50 + 130 = 180,
  // so that a later create can take over the data file. The counter gets the 180 back.
  EXPECT_EQ(now.entries[0].state, 2);
  EXPECT_EQ(now.entries[0].fid, 0xEF01);
  EXPECT_EQ(now.entries[0].size, 180);
  EXPECT_EQ(now.entries[0].read | now.entries[0].write | now.entries[0].del, 0);
  EXPECT_EQ(now.counter, before.counter + 180);
  int32_t flag = 1;
  EXPECT_CODE(TK_HasFileExist(kDeviceA, 1, &flag), QK_E_FILE_NOT_FOUND);
  EXPECT_EQ(flag, 0);
  EXPECT_CODE(TK_DeleteFile(kDeviceA, 1), QK_E_FILE_NOT_FOUND);
  EXPECT_CODE(TK_HasFileExist(kDeviceA, 0, &flag), QK_E_FILE_NOT_FOUND) << "a deleted entry never matches FileId 0";
  EXPECT_CODE(TK_HasFileExist(kDeviceA, 2, &flag), QK_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_CODE(TK_HasFileExist(kDeviceA, 0x10000, &flag), QK_E_FILE_ID);
  // The flag was 1 from the call before, so this shows that a refused FileId also resets the
  // output.
  EXPECT_EQ(flag, 0);
  EXPECT_CODE(TK_DeleteFile(kDeviceA, 0x10000), QK_E_FILE_ID);
  ASSERT_CODE(TK_VerifySOPin(kDeviceA, kDefaultSoPin), QK_OK);
  EXPECT_CODE(TK_DeleteFile(kDeviceA, 2), QK_OK);
}

// Deleted entries of the given sizes (data-file sizes), then one request.
struct ReuseCase {
  const char *what;
  std::vector<uint16_t> deletedSizes;
  uint32_t request;
  int expectedEntry;  // the entry that takes the request
};

// Waste is the entry's size less the requested content size, without the extra 130: for a request
// of 1000, 3047 wastes 2047 and is taken, while 3048 wastes 2048 and is passed over as long as
// there is room for a new file.
TEST_F(FileStoreTest, DeletedEntriesAreReusedByBestFit) {
  const ReuseCase kCases[] = {
      {"the tighter of two fits", {1130, 3130}, 1000, 0},
      {"waste 2047 is reused", {3047}, 1000, 0},
      {"waste 2048 with room makes a new file", {3048}, 1000, 1},
      {"a smaller entry is never reused", {900}, 1000, 1},
      {"a tie goes to the lower entry", {1200, 1200}, 1000, 0},
      {"the tighter fit wins whatever its place", {3130, 1130}, 1000, 1},
  };
  for (const ReuseCase &c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty token, so entry numbers count from 0. The token is not
    // personalised again, which is fine because the files here have free conditions.
    ASSERT_EQ(VtResetFolder(0), VT_OK);
    ASSERT_EQ(VtPlugToken(0, kDeviceA), VT_OK);
    uint32_t id = 100;
    for (uint16_t s : c.deletedSizes) {
      // The table lists data-file sizes, and a create adds 130, so 130 is taken off here: 3047 is
      // made by asking for 2917.
      ASSERT_CODE(TK_CreateFile(kDeviceA, id, 0, 0, 0, s - 130), QK_OK);
      ASSERT_CODE(TK_DeleteFile(kDeviceA, id), QK_OK);
      ++id;
    }
    const Image before = ReadImage();
    ASSERT_CODE(TK_CreateFile(kDeviceA, 7, 0, 0, 0, c.request), QK_OK);
    const Image after = ReadImage();
    const Entry &e = after.entries[c.expectedEntry];
    EXPECT_EQ(e.fileId, 7);
    EXPECT_EQ(e.state, 1);
    const bool reused = before.entries[c.expectedEntry].state == 2;
    // A reused entry keeps its whole size even if the request is smaller, so a request of 1000
    // that takes a 3047-byte entry lowers the counter by 3047, not by 1130.
    EXPECT_EQ(e.size, reused ? before.entries[c.expectedEntry].size : c.request + 130);
    EXPECT_EQ(after.counter, before.counter - e.size);
  }
}


TEST_F(FileStoreTest, ALargeDeletedEntryIsReusedWhenThereIsNoRoom) {
  // Fill the store so that less than the request is left beyond the reserve.
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 0, 0, 3048 - 130), QK_OK);
  const uint32_t free = StoreFreeSpace();
  ASSERT_GT(free, 256u + 600u);
  // File 2 takes free - 756 bytes with its extra 130. That leaves 756 on the card: the reserve of
  // 256 and 500 more, too little for the 1130 bytes of the last create.
  ASSERT_CODE(TK_CreateFile(kDeviceA, 2, 0, 0, 0, free - 256 - 130 - 500), QK_OK);
  // The delete adds 3048 to the directory's counter, yet no new file is expected afterwards, so
  // the room for new files must not be judged by that counter. With no room, the limit of 2048 on
  // waste no longer applies and entry 0 is taken.
  ASSERT_CODE(TK_DeleteFile(kDeviceA, 1), QK_OK);
  ASSERT_CODE(TK_CreateFile(kDeviceA, 3, 0, 0, 0, 1000), QK_OK);
  const Image image = ReadImage();
  EXPECT_EQ(image.entries[0].fileId, 3);
  EXPECT_EQ(image.entries[0].size, 3048);
}

TEST_F(FileStoreTest, AFullDirectoryRefusesANewFile) {
  for (uint32_t id = 1; id <= 30; ++id) ASSERT_CODE(TK_CreateFile(kDeviceA, id, 0, 0, 0, 1), QK_OK) << id;
  // The directory has 30 entries, so with all of them live the 31st file has no place however
  // small it is.
  EXPECT_CODE(TK_CreateFile(kDeviceA, 31, 0, 0, 0, 1), QK_E_CREATE_FILE);
  // A deleted entry too large by 2048 or more is not taken while there is room.
  ASSERT_CODE(TK_DeleteFile(kDeviceA, 30), QK_OK);
  EXPECT_CODE(TK_CreateFile(kDeviceA, 31, 0, 0, 0, 1), QK_OK) << "131 bytes fit the deleted 131";
}

TEST_F(FileStoreTest, FreeSizeReportsTheMeasureOfEachStoreState) {
  uint32_t appTotal = 0, appFree = 0;
  ASSERT_EQ(VtDfSpace(0, "AD01", &appTotal, &appFree), VT_OK);
  uint32_t size = 1;
  EXPECT_CODE(TK_GetFreeSize(kDeviceA, &size), QK_OK);
  EXPECT_EQ(size, appFree) << "no store: the application directory's room";
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 0, 0, 100), QK_OK);
  EXPECT_CODE(TK_GetFreeSize(kDeviceA, &size), QK_OK);
  EXPECT_EQ(size, ReadImage().counter) << "ready: the directory's counter";

  VtLogClear();
  // Erase empties the store but leaves its directory in place. VtFileExists answers 2 for a
  // directory, 1 for a file and 0 for nothing.
  EXPECT_CODE(TK_Erase(kDeviceA), QK_OK);
  EXPECT_EQ(CountOps("PemoAuthenticate"), 1);
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA"), 2);
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA/0001"), 0);
  EXPECT_CODE(TK_GetFreeSize(kDeviceA, &size), QK_OK);
  EXPECT_EQ(size, StoreFreeSpace()) << "directory only: the card's figure";
  int32_t flag = 1;
  EXPECT_CODE(TK_HasFileExist(kDeviceA, 1, &flag), QK_E_FILE_NOT_FOUND);
  // With no directory image to search, a delete reports its own failure, while the existence query
  // just above answers that the file was not found.
  EXPECT_CODE(TK_DeleteFile(kDeviceA, 1), QK_E_DELETE_FILE);

  EXPECT_CODE(TK_CreateFile(kDeviceA, 2, 0, 0, 0, 100), QK_OK) << "the next create rebuilds the store";
  const Image image = ReadImage();
  EXPECT_EQ(image.entries[0].fileId, 2);
  // File 1 had used entry 0 before the erase; the rebuilt image starts afresh, with entry 0 for
  // file 2 and the next entry unused.
  EXPECT_EQ(image.entries[1].state, 0);

  EXPECT_CODE(TK_GetFreeSize(kDeviceA, nullptr), QK_E_FREE_SIZE);
}

TEST_F(FileStoreTest, EraseWithoutAStoreAsksNoAuthorisation) {
  VtLogClear();
  EXPECT_CODE(TK_Erase(kDeviceA), QK_OK);
  EXPECT_EQ(CountOps("PemoAuthenticate"), 0);
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 0, 0, 100), QK_OK);
  VtRefuseAuthenticate(1);
  EXPECT_CODE(TK_Erase(kDeviceA), QK_E_ERASE);
  // Making a new data file needs the same authorisation as erasing, so a token that refuses it
  // fails both calls.
  EXPECT_CODE(TK_CreateFile(kDeviceA, 2, 0, 0, 0, 100), QK_E_CREATE_FILE);
  VtRefuseAuthenticate(0);
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA/0001"), 1) << "nothing is erased on a refusal";
}

TEST_F(FileStoreTest, CheckStructureLooksForTheApplicationList) {
  EXPECT_CODE(TK_CheckStructure(kDeviceA), QK_OK);
  EXPECT_EQ(CountOps("CosReadBinary"), 0) << "the file is not read";
  // This EF01 lies at the top level of the token and is not the store's first data file, which has
  // the same identifier under AD01/DDFA.
  ASSERT_EQ(VtDeleteFile(0, "EF01"), VT_OK);
  EXPECT_CODE(TK_CheckStructure(kDeviceA), QK_E_STRUCTURE);
}

TEST_F(FileStoreTest, ADirectoryOfAnotherLengthIsRefused) {
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 0, 0, 100), QK_OK);
  const uint8_t data[1] = {9};
  int32_t length = 0, flag = 0;
  uint32_t size = 0;
  // 303 and 305 lie on either side of the valid 304, and 512 is the size of the whole file. Only
  // the length field is overwritten, so the entry for file 1 is still intact and the refusals come
  // from the length alone.
  for (uint16_t stored : {303, 305, 512, 0xFFFF}) {
    SCOPED_TRACE(stored);
    // The length is stored high byte first: 303 is 0x012F and becomes 01 2F.
    const uint8_t prefix[2] = {static_cast<uint8_t>(stored >> 8), static_cast<uint8_t>(stored)};
    ASSERT_EQ(VtWriteFile(0, "AD01/DDFA/0001", 0, prefix, 2), VT_OK);
    EXPECT_CODE(TK_CreateFile(kDeviceA, 2, 0, 0, 0, 10), QK_E_CREATE_FILE);
    EXPECT_CODE(TK_WriteFile(kDeviceA, 1, data, 1), QK_E_WRITE_FILE);
    EXPECT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_E_READ_FILE);
    EXPECT_CODE(TK_DeleteFile(kDeviceA, 1), QK_E_DELETE_FILE);
    EXPECT_CODE(TK_HasFileExist(kDeviceA, 1, &flag), QK_E_FILE_NOT_FOUND);
    EXPECT_CODE(TK_GetFreeSize(kDeviceA, &size), QK_E_FILE_NOT_FOUND);
  }
  // A DirectoryFile that never got its first image is completed by a create.
  ASSERT_CODE(TK_Erase(kDeviceA), QK_OK);
  // Length 0 is the one wrong length that a create accepts: it stands for a directory whose image
  // was never written, and the create writes it.
  ASSERT_EQ(VtCreateEf(0, "AD01/DDFA/0001", 512), VT_OK);  // zero-filled: stored length 0
  EXPECT_CODE(TK_CreateFile(kDeviceA, 2, 0, 0, 0, 10), QK_OK);
  const Image image = ReadImage();
  EXPECT_EQ(image.length, 304u);
  EXPECT_EQ(image.entries[0].fileId, 2);
  EXPECT_EQ(image.entries[0].state, 1);
  EXPECT_EQ(image.counter, StoreFreeSpace()) << "the counter started as the card's figure and both went down by 140";
}

// Fault injection at each command of the four operations that change or
// read application files.
TEST_F(FileStoreTest, AFailedCommandGivesTheFunctionsFailureCode) {
  const uint8_t data[300] = {1};
  // Rebuilds the same starting point for the fault runs. File 1 asks for the user PIN for delete,
  // read and write, so the commands of the PIN proof are among those that get a fault.
  auto restore = [] {
    VtResetFolder(0);
    VtPlugToken(0, kDeviceA);
    VtPersonalise(0, kDefaultUserPin, kDefaultSoPin);
    TK_DisconnectDev(1);
    TK_CreateFile(kDeviceA, 1, 2, 2, 2, 300);
    TK_VerifyUserPin(kDeviceA, kDefaultUserPin);
  };
  const struct {
    const char *what;
    std::function<int32_t()> call;
    int32_t failure;
  } kCases[] = {
      {"create", [] { return TK_CreateFile(kDeviceA, 2, 0, 0, 0, 100); }, QK_E_CREATE_FILE},
      {"create store", [] {
         // The store is removed inside the call itself, so each run has to build the directory and
         // its first image as well as the data file.
         VtDeleteFile(0, "AD01/DDFA");
         return TK_CreateFile(kDeviceA, 2, 0, 0, 0, 100);
       }, QK_E_CREATE_FILE},
      {"write", [&] { return TK_WriteFile(kDeviceA, 1, data, 300); }, QK_E_WRITE_FILE},
      {"read", [] {
         uint8_t buffer[400];
         int32_t length = 0;
         return TK_ReadFile(kDeviceA, 1, buffer, &length);
       }, QK_E_READ_FILE},
      {"delete", [] { return TK_DeleteFile(kDeviceA, 1); }, QK_E_DELETE_FILE},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    ForEachCommandFault(c.call, restore, [&](int32_t rc, const VtLogRecord &failed, bool answerIgnored) {
      // This comes first because a fault during the device lookup ends in QK_E_NO_DEVICE for any
      // of the operations, and that code is accepted only if the failed command belongs to the
      // lookup.
      if (rc == QK_E_NO_DEVICE) {
        EXPECT_TRUE(IsLookupCommand(failed));
        return;
      }
      // For a command whose answer the library does not look at, the fault must not change the
      // result. Any other fault has to give the operation's own failure code.
      if (answerIgnored) {
        EXPECT_CODE(rc, QK_OK);
        return;
      }
      EXPECT_CODE(rc, c.failure);
    });
  }
}

}  // namespace
