// Makes the seed corpora of the fuzz targets from the virtual token's own
// images and command logs (fuzz/make_seeds.sh runs it):
//   hostile_token_fuzz   each session of support/hostile_scenarios.h,
//                        recorded against the virtual token; every one is
//                        replayed to check it gives the recorded results;
//   vtoken_folder_fuzz   the image folder before one exported call, and the
//                        card commands that call sent (its command log);
//   vtoken_image_fuzz    the images of those folders;
//   cipher_hex_fuzz      calls of every entry point on published vectors.
//
//   fuzz_seed_maker OUTDIR [SUBJECT=CERT.der ...]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/hostile_scenarios.h"
#include "support/hostile_session.h"
#include "support/tape.h"
#include "vtoken_control.h"
#include "vtoken_folder_input.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Creates missing parent folders first, so callers can name a corpus folder that does not exist
// yet. Truncation means a later run replaces a seed of the same name, and binary mode keeps the
// bytes exact.
void WriteSeed(const fs::path &dir, const std::string &name, const Bytes &bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Changes spaces and nothing else: "open twice" becomes "open_twice". Other characters go into the
// file name as they are, so a scenario name must otherwise be fit for one.
std::string Slug(const std::string &name) {
  std::string out;
  for (char c : name) out.push_back(c == ' ' ? '_' : c);
  return out;
}

// The folder's files as the folder-fuzz input names them.
std::vector<folder_fuzz::FolderFile> FolderSnapshot() {
  std::vector<folder_fuzz::FolderFile> files;
  const fs::path dir = VtImageDir();
  // The index into kFileNames is stored with each file as its name. Files that are absent are
  // skipped, so a position in the result need not equal that index.
  for (uint8_t i = 0; i < folder_fuzz::kFileCount; ++i) {
    const fs::path path = dir / folder_fuzz::kFileNames[i];
    if (fs::is_regular_file(path)) files.push_back({i, ReadFile(path)});
  }
  return files;
}

// The command log since the last VtLogClear as folder-fuzz commands: each
// handle and reader list by the number of the call that gave it.
std::vector<folder_fuzz::Command> LoggedCommands() {
  using folder_fuzz::Op;
  std::vector<folder_fuzz::Command> commands;
  // Logged handle values are replaced by small numbers, counted from 0 in order of first
  // appearance. Card handles and reader lists are counted separately, so both can have a number 0.
  std::map<uint32_t, uint8_t> handles, lists;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    if (VtLogGet(i, &r) != VT_OK) continue;
    folder_fuzz::Command c;
    // Copies at most six arguments, whatever count the record gives; the rest keep the command's
    // initial values.
    for (uint32_t k = 0; k < r.argCount && k < 6; ++k) c.args[k] = r.args[k];
    c.data.assign(r.data, r.data + r.dataLength);
    const auto it = handles.find(r.handle);
    // 254 marks a handle that no open in this log has given, for instance one opened before the
    // log was cleared. The lookup comes before the switch, so an open that brings a new handle
    // carries 254 itself.
    c.handle = it != handles.end() ? it->second : 254;
    switch (r.op) {
      case VT_OP_COS_OPEN:
        c.op = Op::kOpen;
        // A record with handle 0 takes no number. The map's size is read before the insertion, so
        // the first handle gets 0 and the next new one 1.
        if (r.handle != 0) handles.emplace(r.handle, static_cast<uint8_t>(handles.size()));
        break;
      case VT_OP_COS_CLOSE: c.op = Op::kClose; break;
      case VT_OP_COS_RESET: c.op = Op::kReset; break;
      case VT_OP_COS_GET_DEVICE_INFO: c.op = Op::kDeviceInfo; break;
      case VT_OP_COS_GET_SERIAL: c.op = Op::kSerial; break;
      case VT_OP_COS_SELECT_FILE: c.op = Op::kSelect; break;
      case VT_OP_COS_GET_FILE_INFO: c.op = Op::kFileInfo; break;
      case VT_OP_COS_CREATE_FILE: c.op = Op::kCreate; break;
      case VT_OP_COS_ERASE_DF: c.op = Op::kErase; break;
      case VT_OP_COS_READ_BINARY: c.op = Op::kRead; break;
      case VT_OP_COS_UPDATE_BINARY: c.op = Op::kUpdate; break;
      case VT_OP_COS_VERIFY_PIN: c.op = Op::kVerifyPin; break;
      case VT_OP_COS_CHANGE_PIN: c.op = Op::kChangePin; break;
      case VT_OP_COS_GET_CHALLENGE: c.op = Op::kChallenge; break;
      case VT_OP_COS_TRANSMIT: c.op = Op::kTransmit; break;
      case VT_OP_PEMO_AUTHENTICATE: c.op = Op::kAuthenticate; break;
      case VT_OP_QK_GET_DEVICE_NAME: c.op = Op::kDeviceName; break;
      case VT_OP_QK_GET_READER_LIST:
        c.op = Op::kReaderList;
        c.args[0] = 0;
        if (r.handle != 0) lists.emplace(r.handle, static_cast<uint8_t>(lists.size()));
        break;
      case VT_OP_QK_DESTROY_READER_LIST: {
        c.op = Op::kDestroyList;
        const auto l = lists.find(r.handle);
        // Replaces the number looked up among the card handles, since this record's handle is a
        // reader list.
        c.handle = l != lists.end() ? l->second : 254;
        break;
      }
      // This continues the for loop, not just the switch: an operation without a counterpart here
      // is left out and push_back is never reached.
      default: continue;
    }
    commands.push_back(c);
  }
  return commands;
}

// Writes the file count, then the files, then the commands, for which no count is written here.
// Both lists are taken by value because the transfer functions are handed modifiable references.
Bytes FolderInput(std::vector<folder_fuzz::FolderFile> files, std::vector<folder_fuzz::Command> commands) {
  fuzz_tape::Tape tape;
  uint32_t n = static_cast<uint32_t>(files.size());
  tape.Number(n);
  for (folder_fuzz::FolderFile &f : files) folder_fuzz::TransferFile(tape, f);
  for (folder_fuzz::Command &c : commands) folder_fuzz::TransferCommand(tape, c);
  return tape.recorded();
}

// Returns how many scenarios did not replay to their recorded results. Such a scenario still gets
// its seeds written.
int MakeHostileAndFolderSeeds(const fs::path &out, const std::vector<Bytes> &certs,
                              const std::vector<std::string> &subjects) {
  int failures = 0;
  // Both sets live across all scenarios, so an image or a set of commands that turns up again
  // later gives no second seed.
  std::set<std::string> imagesSeen;
  std::set<std::string> folderSeen;
  for (const hostile::Scenario &scenario : hostile::Scenarios(certs, subjects)) {
    hostile::PrepareVirtualToken(certs);
    std::vector<int32_t> recorded;
    const Bytes input = hostile::RecordSession(scenario.setup, scenario.calls, &recorded);
    if (hostile::ReplayResults(input.data(), input.size()) != recorded) {
      std::fprintf(stderr, "seed %s does not replay to its recorded results\n", scenario.name.c_str());
      ++failures;
    }
    WriteSeed(out / "hostile_token_fuzz", Slug(scenario.name), input);

    // The same calls one at a time, each with the folder as it stood
    // before it and the commands it sent.
    hostile::PrepareVirtualToken(certs);
    // The token is not prepared again inside this loop, so the snapshot for call i holds what
    // calls 0 to i-1 left in the folder.
    for (size_t i = 0; i < scenario.calls.size(); ++i) {
      const std::vector<folder_fuzz::FolderFile> files = FolderSnapshot();
      VtLogClear();
      // Run for its effect on the folder and the log; the recorded input is dropped. The log was
      // cleared just before, so LoggedCommands sees this call's commands alone.
      hostile::RecordSession(scenario.setup, {scenario.calls[i]}, nullptr);
      const std::vector<folder_fuzz::Command> commands = LoggedCommands();
      // One seed for each set of commands: the corpus stays small.
      std::set<char> ops;
      for (const folder_fuzz::Command &c : commands) ops.insert(static_cast<char>(c.op));
      // The set is sorted and free of repeats, so order and count do not matter: open, read, read,
      // close has the same signature as open, read, close.
      const std::string signature(ops.begin(), ops.end());
      // The insertion is tested last on purpose: a call with no commands, or with too many, does
      // not use up its signature, and a later call that fits can still supply the seed.
      if (!commands.empty() && commands.size() <= folder_fuzz::kMaxCommands && folderSeen.insert(signature).second)
        WriteSeed(out / "vtoken_folder_fuzz", Slug(scenario.name) + "_" + std::to_string(i),
                  FolderInput(files, commands));
    }
    // The images each scenario ends with.
    for (const folder_fuzz::FolderFile &f : FolderSnapshot()) {
      const std::string text(f.content.begin(), f.content.end());
      // An image that stays the same through several scenarios is written once, under the first
      // one's name. Names from 8 up are passed over before they reach the set.
      if (f.name < 8 && imagesSeen.insert(text).second)
        WriteSeed(out / "vtoken_image_fuzz", Slug(scenario.name) + "_" + folder_fuzz::kFileNames[f.name], f.content);
    }
  }
  // Folders a person or a killed process left: extra readers by hand, a
  // damaged image, a temporary file.
  hostile::PrepareVirtualToken({});
  std::vector<folder_fuzz::FolderFile> files = FolderSnapshot();
  std::vector<folder_fuzz::FolderFile> edited = files;
  const std::string readers = "qk-vtoken-folder 1\r\nextra-readers 3";
  edited.push_back({8, Bytes(readers.begin(), readers.end())});
  // Keeps the first half of the first file: 100 bytes become 50. The check for an empty list
  // guards files[0].
  edited.push_back({9, Bytes(files.empty() ? Bytes() : Bytes(files[0].content.begin(), files[0].content.begin() + files[0].content.size() / 2))});
  folder_fuzz::Command open;
  open.op = folder_fuzz::Op::kOpen;
  folder_fuzz::Command list;
  list.op = folder_fuzz::Op::kReaderList;
  // LoggedCommands never produces this operation, nor the pull and plug back below, so among the
  // folder seeds only this one made by hand holds them.
  folder_fuzz::Command damage;
  damage.op = folder_fuzz::Op::kWriteFile;
  damage.args[0] = 0;
  // Drops the last five bytes, so 100 become 95. The first file must hold at least five.
  damage.data = Bytes(files.empty() ? Bytes() : Bytes(files[0].content.begin(), files[0].content.end() - 5));
  folder_fuzz::Command select;
  select.op = folder_fuzz::Op::kSelect;
  select.args[0] = 1;
  select.args[2] = 2;
  select.data = {0xAD, 0x01};
  folder_fuzz::Command pull;
  pull.op = folder_fuzz::Op::kPull;
  folder_fuzz::Command plugBack;
  plugBack.op = folder_fuzz::Op::kPlugBack;
  plugBack.args[1] = 1;
  // The same select comes three times: before the damage, after it, and after the pull, plug back
  // and second open.
  WriteSeed(out / "vtoken_folder_fuzz", "left_behind",
            FolderInput(edited, {open, list, select, damage, select, pull, plugBack, open, select}));
  return failures;
}

// Calls of the cipher_hex_fuzz input, in its own terms: an op number, then
// its fields.
struct CipherSeeds {
  // The fields carry no labels here, so the order of the calls below is the format.
  fuzz_tape::Tape tape;
  void Op(uint8_t op) { tape.Byte(op); }
  // Taken by value, as in the other helpers, so that the tape gets a modifiable variable even when
  // the caller passes a literal.
  void Text(std::string t) { tape.Text(t, 300); }
  void Blob(Bytes b) { tape.Blob(b, 3000); }
  void Number(uint32_t n) { tape.Number(n); }
  void Byte(uint8_t b) { tape.Byte(b); }
};

void MakeCipherSeeds(const fs::path &out) {
  const Bytes nowIsT = {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};
  const Bytes desKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  Bytes tripleKey = desKey;
  // Sixteen bytes: desKey followed by a second DES key.
  tripleKey.insert(tripleKey.end(), {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10});
  Bytes twoBlocks = nowIsT;
  twoBlocks.insert(twoBlocks.end(), nowIsT.begin(), nowIsT.end());
  // With this insertion the buffer holds three copies of the 8-byte text, 24 bytes in all.
  twoBlocks.insert(twoBlocks.end(), nowIsT.begin(), nowIsT.end());
  {
    CipherSeeds s;  // the hex texts
    // The comma operator evaluates from left to right, so the fields land on the tape in the order
    // written; as arguments of one call they would have no such guarantee.
    s.Op(0), s.Blob(nowIsT), s.Number(8), s.Byte(0);
    // G and Z are not hex digits, and the next text has an odd number of digits, so both malformed
    // kinds are in the corpus.
    s.Op(1), s.Text("4e6F7720GZ697320"), s.Number(16), s.Byte(0);
    s.Op(1), s.Text("0A1"), s.Number(261), s.Byte(0);
    s.Op(2), s.Blob(nowIsT), s.Number(4);
    s.Op(3), s.Text("0123456789abcdef");
    s.Op(4), s.Text("A1B2C3"), s.Number(3);
    s.Op(5), s.Text("0A"), s.Byte(0xF3);
    s.Op(6), s.Byte('f');
    WriteSeed(out / "cipher_hex_fuzz", "hex_texts", s.tape.recorded());
  }
  {
    CipherSeeds s;  // DES and triple DES over hex text, ECB, CBC and the MACs
    // The same 24 bytes as twoBlocks, written as 48 hex digits. The keys below are likewise desKey
    // and tripleKey as text.
    const std::string data = "4E6F7720697320744E6F7720697320744E6F772069732074";
    s.Op(7), s.Text(data), s.Text("0123456789ABCDEF"), s.Number(0);
    s.Op(7), s.Text(data), s.Text("0123456789ABCDEF"), s.Number(1);
    s.Op(8), s.Text(data), s.Text("0123456789ABCDEFFEDCBA9876543210"), s.Number(0);
    s.Op(8), s.Text(data), s.Text("0123456789ABCDEFFEDCBA9876543210"), s.Number(1);
    s.Op(9), s.Text(data), s.Text("0123456789ABCDEF");
    s.Op(10), s.Text(data), s.Text("0123456789ABCDEFFEDCBA9876543210");
    // Three bytes of data, less than one 8-byte DES block.
    s.Op(7), s.Text("4E6F77"), s.Text("0123456789ABCDEF"), s.Number(2);
    WriteSeed(out / "cipher_hex_fuzz", "hex_ciphers", s.tape.recorded());
  }
  {
    CipherSeeds s;  // the byte entry points and MD5
    s.Op(11), s.Blob(twoBlocks), s.Blob(desKey), s.Number(24), s.Number(1), s.Byte(0);
    s.Op(11), s.Blob(twoBlocks), s.Blob(tripleKey), s.Number(16), s.Number(0), s.Byte(0);
    s.Op(12), s.Blob(twoBlocks), s.Blob(desKey), s.Number(24), s.Number(1), s.Byte(0);
    s.Op(12), s.Blob(twoBlocks), s.Blob(tripleKey), s.Number(16), s.Number(0), s.Byte(0);
    s.Op(12), s.Blob(twoBlocks), s.Blob(tripleKey), s.Number(16), s.Number(2), s.Byte(0);
    s.Op(13), s.Blob({'a', 'b', 'c'});
    WriteSeed(out / "cipher_hex_fuzz", "byte_ciphers", s.tape.recorded());
  }
  {
    CipherSeeds s;  // the DES blocks, byte MACs and messages in pieces beneath them
    Bytes block = nowIsT;
    // Four records that share key and block and differ only in the last byte, 0 to 3.
    for (uint8_t which = 0; which < 4; ++which) {
      s.Op(14);
      s.tape.Bytes(tripleKey.data(), 16);
      s.tape.Bytes(block.data(), 8);
      s.Byte(which);
    }
    for (uint8_t retail = 0; retail < 2; ++retail) {
      s.Op(15), s.Blob(twoBlocks);
      s.tape.Bytes(tripleKey.data(), 16);
      s.Byte(retail);
      s.Op(16), s.Blob(twoBlocks);
      s.tape.Bytes(tripleKey.data(), 16);
      s.Byte(retail), s.Byte(1);
    }
    WriteSeed(out / "cipher_hex_fuzz", "des_beneath", s.tape.recorded());
  }
}

}  // namespace

// Exits with 2 for bad arguments, 1 if a scenario did not replay to its results, and 0 otherwise.
int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [SUBJECT=CERT.der ...]\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  std::vector<Bytes> certs;
  std::vector<std::string> subjects;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Splits at the first equals sign: "A=b=c.der" gives subject A and path b=c.der. All arguments
    // are parsed before any seed is written, so a malformed one leaves the output folder
    // untouched.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "not SUBJECT=CERT.der: %s\n", argv[i]);
      return 2;
    }
    // Pushed together with the certificate below, so equal indexes in the two lists belong
    // together.
    subjects.push_back(arg.substr(0, eq));
    certs.push_back(ReadFile(arg.substr(eq + 1)));
  }
  const int failures = MakeHostileAndFolderSeeds(out, certs, subjects);
  MakeCipherSeeds(out);
  VtResetFolder(0);
  // The count is reduced to 0 or 1, because an exit status may keep only its low eight bits and
  // 256 failures would then look like success.
  return failures == 0 ? 0 : 1;
}
