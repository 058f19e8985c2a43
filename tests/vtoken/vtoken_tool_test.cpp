// The vtoken command-line tool: the DirectoryFile decoder on a table of
// entries, and the native binary run on a test folder for the commands a
// person or a script uses most.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "card_fixture.h"
#include "directory_view.h"
#include "support/reference_crypto.h"

using namespace vttest;

namespace {

// ---- DirectoryFile decoding ----------------------------------------------------

struct EntryCase {
  // Twenty hex digits, laid out as the column order below says. In the first row 3412 reads as
  // 0x1234, 01F4 as 500 and state 01 as in use; the access bytes 00, 01 and 02 become free, SO PIN
  // and user PIN.
  const char *bytes;     // the 10 entry bytes, hex
  // State 0 alone does not make an entry clean: the last row has it too but is expected in the
  // listing, because its FID is EF00 where the fifth entry would carry EF05.
  const char *expected;  // the decoded line, or "" for a clean empty entry (not listed)
};

// Column order: entry bytes (FileId LE, FID, size BE, state, read, write,
// delete), the line the decoder prints for it. Entry i of the table is
// directory entry i.
const EntryCase kEntries[] = {
    {"3412EF0101F401000102", "    0  in use         0x1234  EF01    500  free           SO PIN         user PIN"},
    {"0000EF02008202000000", "    1  deleted        0x0000  EF02    130  free           free           free"},
    {"0000EF03000000000000", ""},
    {"0700EF04000A07050000", "    3  unknown 0x07   0x0007  EF04     10  invalid 0x05   free           free"},
    {"0000EF00000000000000", "    4  empty          0x0000  EF00      0  free           free           free"},
};

// Builds a whole directory image by hand, with the table's rows first and clean empty entries
// after them, then searches the printed text for each expected line. The same image is decoded
// again with the flag that lists clean entries too.
TEST(DirectoryView, DecodesEachEntryInWords) {
  // Larger than the 306 bytes the image fills, so trailing bytes must not disturb the decoding.
  // The two bytes set next are the stored length, high byte first: 0x0130 is 304, the 4 counter
  // bytes plus 30 entries of 10.
  Bytes file(512, 0);
  file[0] = 0x01;
  file[1] = 0x30;
  const Bytes counter = Hex("2AE80000");  // 59434, little-endian
  std::copy(counter.begin(), counter.end(), file.begin() + 2);
  for (size_t i = 0; i < 30; ++i) {
    // Entries past the table are clean: all zero except for the FID, EF01 upwards by position.
    // Entry 5, the first of them, gets EF06.
    Bytes e = i < std::size(kEntries) ? Hex(kEntries[i].bytes) : Bytes{0, 0, 0xEF, static_cast<uint8_t>(i + 1), 0, 0, 0, 0, 0, 0};
    // Skips the 2 length bytes and the 4 counter bytes. Entry 4 starts at offset 46, and entry 29
    // ends at 306.
    std::copy(e.begin(), e.end(), file.begin() + 2 + 4 + 10 * i);
  }
  std::string text;
  ASSERT_TRUE(vtool::DescribeDirectory(file.data(), file.size(), text));
  EXPECT_NE(text.find("stored length 304\n"), std::string::npos) << text;
  EXPECT_NE(text.find("free-space counter 59434\n"), std::string::npos) << text;
  for (const EntryCase &c : kEntries) {
    if (*c.expected != '\0') {
      EXPECT_NE(text.find(std::string(c.expected) + "\n"), std::string::npos) << c.expected << "\n" << text;
    }
  }
  EXPECT_EQ(text.find("    2  "), std::string::npos) << "a clean empty entry is only counted";
  // The 25 filler entries and table row 2 make 26. Row 4 has the empty state but is listed, so it
  // is not in this count.
  EXPECT_NE(text.find("26 of 30 entries empty"), std::string::npos) << text;
  text.clear();
  ASSERT_TRUE(vtool::DescribeDirectory(file.data(), file.size(), text, true));
  EXPECT_NE(text.find("    2  empty          0x0000  EF03      0  free           free           free\n"), std::string::npos)
      << "with all entries: " << text;
}

// The limit is 306 bytes: 2 for the length and 304 for the image. One byte less is refused, and so
// is a buffer too short to hold even the length.
TEST(DirectoryView, RefusesAFileTooShortForTheImage) {
  Bytes file(305, 0);
  std::string text;
  EXPECT_FALSE(vtool::DescribeDirectory(file.data(), file.size(), text));
  EXPECT_FALSE(vtool::DescribeDirectory(file.data(), 1, text));
  file.resize(306);
  file[1] = 0x20;  // a wrong stored length is reported, the image still shown
  text.clear();
  EXPECT_TRUE(vtool::DescribeDirectory(file.data(), file.size(), text));
  EXPECT_NE(text.find("stored length 32 (a directory image has 304)"), std::string::npos) << text;
}

// ---- The binary ----------------------------------------------------------------------

class ToolRun : public VtokenTest {
 protected:
  // Runs `vtoken --dir FOLDER args` through the shell; output and errors together.
  int Run(const std::string &args, std::string &out, const std::string &stdinText = "") {
    // The quotes keep a folder path with spaces in one piece. The arguments go in unquoted, so a
    // test quotes its own values where the shell must not split them.
    return RunTool("--dir '" + folder_ + "' " + args, out, stdinText);
  }
  // The tool with exactly these arguments (and environment assignments before it).
  int RunTool(const std::string &args, std::string &out, const std::string &stdinText = "", const std::string &env = "") {
    // An assignment written before the program name holds for this one run only and leaves the
    // test process alone. Standard error is joined to standard output because popen reads only the
    // latter.
    std::string cmd = env + " " + std::string(VTOKEN_TOOL_PATH) + " " + args + " 2>&1";
    // The text serves as printf's format, so a backslash and n in it become a line end; it must
    // hold no single quote or percent sign. The tool stands last in the pipeline, so the status
    // the shell returns is the tool's.
    if (!stdinText.empty()) cmd = "printf '" + stdinText + "' | " + cmd;
    else cmd += " </dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    out.clear();
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Waits for the shell to end, so the tool has finished with the images before the cache is
    // dropped below.
    int status = pclose(p);
    // The tool wrote the images: drop what this process cached.
    VtSetImageDir(folder_.c_str());
    // A run that did not exit normally gives -1, which matches none of the exit codes the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static bool Has(const std::string &out, const std::string &part) { return out.find(part) != std::string::npos; }
  static Bytes UserPin() {
    // Reads through the library in this process, so it sees the tool's changes only because
    // RunTool drops the cache. A failed read is recorded and leaves the zeroed record, since a
    // fatal assertion cannot be used in a function that returns a value.
    VtSecretRecord r{};
    EXPECT_EQ(VtGetUserPin(0, "AD01", &r), VT_OK);
    return Bytes(r.value, r.value + 6);
  }
};

TEST_F(ToolRun, ListsPlugsPullsAndReplugs) {
  std::string out;
  ASSERT_EQ(Run("list", out), 0) << out;
  EXPECT_TRUE(Has(out, "slot 0: DeviceId 0x20250001, serial 514B0001")) << out;
  EXPECT_TRUE(Has(out, "readers: 1 (0 without a token)")) << out;
  ASSERT_EQ(Run("plug 2 --device-id 0x1234", out), 0) << out;
  EXPECT_EQ(Run("plug 2", out), 1) << "the slot is taken: " << out;
  ASSERT_EQ(Run("readers 3", out), 0) << out;
  ASSERT_EQ(Run("pull 0", out), 0) << out;
  ASSERT_EQ(Run("list", out), 0);
  EXPECT_TRUE(Has(out, "slot 0: empty")) << out;
  EXPECT_TRUE(Has(out, "slot 2: DeviceId 0x00001234")) << out;
  // Only slot 2 still holds a token; its reader and the 3 extra ones make 4.
  EXPECT_TRUE(Has(out, "readers: 4 (3 without a token)")) << out;
  ASSERT_EQ(Run("replug 0", out), 0) << out;
  EXPECT_EQ(VtTokenPresent(0), 1);
  EXPECT_EQ(Run("replug 3", out), 1) << "nothing was pulled from slot 3: " << out;
}

TEST_F(ToolRun, PersonalisesFromTheEnvironmentOrADescriptorNeverFromArguments) {
  std::string out;
  // Variables set here are inherited by the shell that popen starts, and so by the tool.
  setenv("VT_TEST_USER", "2468", 1);
  setenv("VT_TEST_SO", "Officer", 1);
  ASSERT_EQ(Run("personalise 0 --user-pin-env VT_TEST_USER --so-pin-env VT_TEST_SO --max-tries 4", out), 0) << out;
  EXPECT_EQ(UserPin(), reference::DerivedPin("2468"));
  ASSERT_EQ(Run("tries 0", out), 0);
  EXPECT_TRUE(Has(out, "AD01 user PIN: 4 of 4 tries left")) << out;

  // Both PINs come from the same descriptor, one per line, with the user PIN first. The tool must
  // therefore not lose the second line while reading the first.
  ASSERT_EQ(Run("personalise 0 --user-pin-fd 0 --so-pin-fd 0", out, "13579\\nOfficer2\\n"), 0) << out;
  EXPECT_EQ(UserPin(), reference::DerivedPin("13579"));
  VtSecretRecord so{};
  ASSERT_EQ(VtGetSoKey(0, "AD01", &so), VT_OK);
  EXPECT_EQ(Bytes(so.value, so.value + 16), reference::SoKey("Officer2"));

  EXPECT_EQ(Run("personalise 0 1234 5678", out), 2);
  EXPECT_TRUE(Has(out, "never taken from the argument list")) << out;
  EXPECT_EQ(Run("personalise 0 --user-pin-env VT_TEST_UNSET_NAME --so-pin-env VT_TEST_SO", out), 3) << out;
  EXPECT_EQ(UserPin(), reference::DerivedPin("13579")) << "a failed run changes nothing";
  ASSERT_EQ(Run("block 0 user", out), 0);
  ASSERT_EQ(Run("tries 0", out), 0);
  // The limit is still the 4 of the first run, although the second personalisation named none.
  EXPECT_TRUE(Has(out, "0 of 4 tries left (blocked)")) << out;
}

TEST_F(ToolRun, ShowsTheTreeFilesAndTheStoreDirectory) {
  std::string out;
  ASSERT_EQ(Run("tree 0", out), 0);
  EXPECT_TRUE(Has(out, "AD01  DF  total 61440  free 61114  user PIN 10/10  SO key 10/10")) << out;
  ASSERT_EQ(Run("cat 0 AD01/EF01", out), 0);
  EXPECT_TRUE(Has(out, "0000  01 44 00 00 00 00 00 00 00 00 0A 00 00 00 00 00")) << out;
  EXPECT_EQ(Run("cat 0 AD01/0BAD", out), 1) << out;
  EXPECT_EQ(Run("dir 0", out), 1) << "no file store yet: " << out;

  // The folder has to exist before the file inside it. Once AD01/DDFA/0001 holds a directory
  // image, the dir command that was refused above succeeds.
  ASSERT_EQ(VtCreateDf(0, "AD01/DDFA", 4096), VT_OK);
  ASSERT_EQ(VtCreateEf(0, "AD01/DDFA/0001", 512), VT_OK);
  Bytes image(306, 0);
  image[0] = 0x01;
  image[1] = 0x30;
  for (int i = 0; i < 30; ++i) {
    // Bytes 2 and 3 of an entry are its FID. For entry 0 they lie at offsets 8 and 9, after the 6
    // bytes of length and counter.
    image[2 + 4 + 10 * i + 2] = 0xEF;
    image[2 + 4 + 10 * i + 3] = static_cast<uint8_t>(i + 1);
  }
  const Bytes entry = Hex("3412EF0101F401000102");
  std::copy(entry.begin(), entry.end(), image.begin() + 6);
  ASSERT_EQ(VtWriteFile(0, "AD01/DDFA/0001", 0, image.data(), 306), VT_OK);
  ASSERT_EQ(Run("dir 0", out), 0) << out;
  EXPECT_TRUE(Has(out, "in use         0x1234  EF01    500  free           SO PIN         user PIN")) << out;
  EXPECT_TRUE(Has(out, "29 of 30 entries empty")) << out;
}

TEST_F(ToolRun, AddsAndListsCertificates) {
  std::string out;
  const std::string der = folder_ + "/cert.der";
  {
    // The inner block closes the stream, so the bytes are on disk before the tool opens the file.
    std::ofstream f(der, std::ios::binary);
    // A small but well-formed DER value, a sequence holding the integer 5. It has no zero byte, at
    // which writing a string literal would stop.
    f << "\x30\x03\x02\x01\x05";
  }
  ASSERT_EQ(Run("add-cert 0 --app 1 --container 0 --name 'Test key' --signature '" + der + "'", out), 0) << out;
  ASSERT_EQ(Run("certs 0", out), 0);
  EXPECT_TRUE(Has(out, "application 1 (AD02): present")) << out;
  EXPECT_TRUE(Has(out, "container 0 (DF21): \"Test key\"")) << out;
  EXPECT_TRUE(Has(out, "signature certificate (EF02): flag 1, 5 bytes")) << out;
  EXPECT_TRUE(Has(out, "exchange  certificate (EF01): flag 0, no file")) << out;
  // The stored file starts with the certificate's length in two bytes, high byte first: 0005, then
  // the 5 bytes themselves.
  EXPECT_EQ(ReadBack(0, "AD02/DF21/EF02"), Hex("00053003020105"));
  EXPECT_EQ(Run("add-cert 0 --app 0 --container 0 --name x --exchange /nonexistent.der", out), 3) << out;
  EXPECT_EQ(Run("add-cert 0 --app 0 --name x", out), 2) << "no container given: " << out;
  ASSERT_EQ(Run("remove-cert 0 --app 1 --container 0", out), 0) << out;
  EXPECT_EQ(VtFileExists(0, "AD02/DF21"), 0);
}

TEST_F(ToolRun, ExitCodesTellUsageRefusalAndABrokenImageApart) {
  std::string out;
  EXPECT_EQ(Run("--help", out), 0);
  EXPECT_TRUE(Has(out, "add-cert SLOT")) << out;
  EXPECT_EQ(Run("frobnicate", out), 2);
  // Slot 7 is answered as a usage error, while slot 1 below is a valid slot that is merely empty
  // and gives 1.
  EXPECT_EQ(Run("tree 7", out), 2);
  EXPECT_EQ(Run("list --colour", out), 2) << "unknown option: " << out;
  EXPECT_EQ(Run("tree 1", out), 1) << "no token in slot 1: " << out;
  char path[1024];
  ASSERT_EQ(VtImagePath(0, 0, path, sizeof path), VT_OK);
  {
    // Truncating replaces the whole image with the one line written next, and closing the stream
    // at the end of the block puts it on disk before the tool runs.
    std::ofstream f(path, std::ios::trunc);
    f << "qk-vtoken-image 7\n";
  }
  EXPECT_EQ(Run("tree 0", out), 3) << "an environment problem, as for qkey: " << out;
  EXPECT_TRUE(Has(out, "malformed")) << out;
}

// Scripts and people may rely on these messages, so each is matched with its prefix and line end,
// which lets no extra words follow.
TEST_F(ToolRun, RefusalsAreToldInTheWordsOfTheResultTable) {
  std::string out;
  EXPECT_EQ(Run("tree 1", out), 1);
  EXPECT_TRUE(Has(out, "vtoken: no token in that slot\n")) << out;
  EXPECT_EQ(Run("cat 0 AD01/0BAD", out), 1);
  EXPECT_TRUE(Has(out, "vtoken: AD01/0BAD: no such file\n")) << out;
  EXPECT_EQ(Run("plug 0", out), 1);
  EXPECT_TRUE(Has(out, "vtoken: the slot holds a token already\n")) << out;
  EXPECT_EQ(Run("tries 0 --app 1", out), 1);
  EXPECT_TRUE(Has(out, "vtoken: AD02: no such file\n")) << out;
}

TEST_F(ToolRun, ChecksTheFolderAndNamesWhatIsDamaged) {
  std::string out;
  ASSERT_EQ(Run("check", out), 0) << out;
  EXPECT_TRUE(Has(out, folder_ + "/slot0.qkvt: ok, DeviceId 0x20250001")) << out;
  char path[1024];
  ASSERT_EQ(VtImagePath(0, 0, path, sizeof path), VT_OK);
  // Pulling moves the default token aside, where the check below finds it intact as aside0.qkvt.
  // The new token takes over the slot's image path, and that image is the one damaged.
  ASSERT_EQ(VtPullToken(0), VT_OK);
  ASSERT_EQ(VtPlugToken(0, 0x77), VT_OK);
  {
    // Appending leaves a complete image in front, so the fault reported is the extra line after it
    // and not a broken beginning.
    std::ofstream f(path, std::ios::app);
    f << "end\n";
  }
  // check and list both tell, by file and line, and exit with the folder's code.
  EXPECT_EQ(Run("check", out), 3) << out;
  EXPECT_TRUE(Has(out, std::string(path) + ": line ")) << out;
  EXPECT_TRUE(Has(out, "text after the master file")) << out;
  EXPECT_TRUE(Has(out, folder_ + "/aside0.qkvt: ok, DeviceId 0x20250001")) << out;
  EXPECT_EQ(Run("list", out), 3) << out;
  EXPECT_TRUE(Has(out, "slot 0: the token image is malformed")) << out;
  EXPECT_TRUE(Has(out, std::string(path) + ": line ")) << out;
  EXPECT_TRUE(Has(out, "readers: 1")) << "the other slots are listed all the same: " << out;
}

TEST_F(ToolRun, AFolderNamedForItMustExistAndInitMakesIt) {
  std::string out;
  const std::string missing = folder_ + "/not-yet";
  // Clears what an earlier run may have left, since the test depends on the folder being absent.
  std::filesystem::remove_all(missing);
  EXPECT_EQ(RunTool("--dir '" + missing + "' list", out), 3) << out;
  EXPECT_TRUE(Has(out, "the image folder " + missing + " does not exist")) << out;
  EXPECT_TRUE(Has(out, "vtoken init " + missing)) << out;
  EXPECT_EQ(RunTool("list", out, "", "QK_VTOKEN_DIR='" + missing + "'"), 3) << out;
  EXPECT_TRUE(Has(out, "does not exist")) << out;
  EXPECT_FALSE(std::ifstream(missing + "/folder.txt").good()) << "nothing was made";

  // Neither the folder nor its parent exists yet, so init has to make both levels.
  ASSERT_EQ(RunTool("init '" + missing + "/deeper'", out), 0) << out;
  EXPECT_TRUE(Has(out, "image folder " + missing + "/deeper ready")) << out;
  struct stat st;
  ASSERT_EQ(stat((missing + "/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "for the current user only";
  ASSERT_EQ(RunTool("list", out, "", "QK_VTOKEN_DIR='" + missing + "/deeper'"), 0) << out;
  EXPECT_TRUE(Has(out, "slot 0: DeviceId 0x20250001")) << out;
}

TEST_F(ToolRun, PluggedTokensGetDeviceIdsOfTheirOwn) {
  std::string out;
  // The token in slot 0 has the DeviceId slot 1 would have had.
  ASSERT_EQ(VtRemoveToken(0), VT_OK);
  // Slot 1 would get 0x20250002 by default. With that taken, it moves on to 0x20250003, and slot 2
  // then gets 0x20250004 because the pulled token still counts.
  ASSERT_EQ(Run("plug 0 --device-id 0x20250002", out), 0) << out;
  ASSERT_EQ(Run("plug 1", out), 0) << out;
  EXPECT_TRUE(Has(out, "slot 1: plugged, DeviceId 0x20250003")) << out;
  ASSERT_EQ(Run("pull 1", out), 0) << out;
  ASSERT_EQ(Run("plug 2", out), 0) << out;
  EXPECT_TRUE(Has(out, "slot 2: plugged, DeviceId 0x20250004")) << "the token kept aside keeps its DeviceId: " << out;
  EXPECT_EQ(Run("plug 3 --device-id 0x20250002", out), 1) << out;
  EXPECT_TRUE(Has(out, "another token has that DeviceId")) << out;
  EXPECT_TRUE(Has(out, "DeviceId 0x20250002 is the token's in slot 0 already")) << out;
  EXPECT_EQ(VtTokenPresent(3), 0);
  ASSERT_EQ(Run("plug 3 --device-id 0x20250002 --allow-duplicate-id", out), 0) << out;
  EXPECT_TRUE(Has(out, "warning: the token plugged into slot 3 has DeviceId 0x20250002, as the token in slot 0 has"))
      << out;
}

TEST_F(ToolRun, InitGivesTheFoldersTokensIdentitiesOfTheirOwn) {
  std::string out;
  const std::string dir = folder_ + "/unique";
  std::filesystem::remove_all(dir);
  ASSERT_EQ(RunTool("init '" + dir + "' --unique-identities", out), 0) << out;
  EXPECT_TRUE(Has(out, "image folder " + dir + " ready, its tokens with identities of their own")) << out;
  // From here on the folder is named by the environment alone, so the commands below carry no
  // folder option.
  const std::string env = "QK_VTOKEN_DIR='" + dir + "'";
  ASSERT_EQ(RunTool("plug 1", out, "", env), 0) << out;
  ASSERT_EQ(RunTool("list", out, "", env), 0) << out;
  // Two tokens, neither with the default identity, each named by its serial.
  std::istringstream lines(out);
  std::vector<std::string> serials;
  for (std::string line; std::getline(lines, line);) {
    // The marker is 9 characters long and the serial after it 8, hence the offsets below. Lines
    // without it, such as the reader count, are passed over.
    const size_t at = line.find(", serial ");
    if (at == std::string::npos) continue;
    const std::string serial = line.substr(at + 9, 8);
    EXPECT_NE(serial.substr(0, 4), "514B") << line;
    EXPECT_TRUE(Has(line, "\\QKVT" + serial)) << line;
    // The prefix covers the default DeviceIds 0x20250001 to 0x2025000F, not just that of slot 0.
    EXPECT_FALSE(Has(line, "DeviceId 0x2025000")) << line;
    serials.push_back(serial);
  }
  ASSERT_EQ(serials.size(), 2u) << out;
  EXPECT_NE(serials[0], serials[1]);
  // Asked again, the tool draws them anew.
  ASSERT_EQ(RunTool("init --unique-identities", out, "", env), 0) << out;
  ASSERT_EQ(RunTool("list", out, "", env), 0) << out;
  EXPECT_FALSE(Has(out, serials[0])) << out;
}

// The README says what the tool does: every exit code it names is one the
// tool has, and a damaged image's is the one check and list give (above).
TEST(ToolReadme, NamesTheToolsExitCodes) {
  const std::string readme = Slurp(VTOKEN_README_PATH);
  ASSERT_FALSE(readme.empty());
  // Matches wordings such as "exit 3" and "exits with 1"; the second group holds the number.
  const std::regex exitCode("exits? (with )?([0-9]+)");
  int named = 0;
  for (std::sregex_iterator it(readme.begin(), readme.end(), exitCode), end; it != end; ++it, ++named) {
    const int code = std::stoi((*it)[2]);
    EXPECT_TRUE(code >= 0 && code <= 3) << "the README names exit code " << code << ": " << it->str();
  }
  // Without this, a README whose wording no longer matches the pattern would pass with nothing
  // checked.
  EXPECT_GT(named, 0);
  EXPECT_NE(readme.find("`vtoken list` and `vtoken check` exit with 3 when an image is damaged"), std::string::npos);
}

}  // namespace
