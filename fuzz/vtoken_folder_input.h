// The input of vtoken_folder_fuzz: the files of an image folder, then the
// calls made on it, one tape (support/tape.h) read by the fuzz target and
// written by the seed maker with the same functions.
#ifndef QK_FUZZ_VTOKEN_FOLDER_INPUT_H
#define QK_FUZZ_VTOKEN_FOLDER_INPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/tape.h"

namespace folder_fuzz {

// The files a folder holds, by number.
constexpr const char *kFileNames[] = {"slot0.qkvt",      "slot1.qkvt",  "slot2.qkvt",  "slot3.qkvt",
                                      "aside0.qkvt",     "aside1.qkvt", "aside2.qkvt", "aside3.qkvt",
                                      "folder.txt",      "slot0.qkvt.tmp", "folder.txt.tmp", "identities.txt",
                                      "slot0.journal",   "slot1.journal"};
constexpr uint8_t kFileCount = sizeof kFileNames / sizeof kFileNames[0];
constexpr size_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxCommands = 48;  // commands of one input; the rest of it is ignored

struct FolderFile {
  uint8_t name = 0;  // index into kFileNames
  std::vector<uint8_t> content;
};

enum class Op : uint8_t {
  kOpen = 1, kClose, kReset, kDeviceInfo, kSerial, kSelect, kFileInfo, kCreate, kErase, kRead, kUpdate,
  kVerifyPin, kChangePin, kChallenge, kTransmit, kAuthenticate, kDeviceName, kReaderList, kDestroyList,
  // Another process at work on the folder, and the control interface.
  kWriteFile, kRemoveFile, kPull, kPlugBack, kPlug, kSetExtraReaders, kReaderCount, kSlotMask,
  kUniqueIdentities,
};
constexpr uint8_t kOpCount = static_cast<uint8_t>(Op::kUniqueIdentities);

// One call. handle: 0..254 the handle of that CosOpen (or reader list of
// that QK_GetReaderList) of this input, open or closed; 255: rawHandle.
struct Command {
  Op op = Op::kOpen;
  uint8_t handle = 0;
  uint32_t rawHandle = 0;
  int32_t args[6] = {};
  std::vector<uint8_t> data;
};

inline void TransferFile(fuzz_tape::Tape &tape, FolderFile &file) {
  tape.Byte(file.name);
  file.name = static_cast<uint8_t>(file.name % kFileCount);
  tape.Blob(file.content, kMaxFileBytes);
}

inline void TransferCommand(fuzz_tape::Tape &tape, Command &c) {
  uint8_t op = static_cast<uint8_t>(static_cast<uint8_t>(c.op) - 1);
  tape.Byte(op);
  c.op = static_cast<Op>(op % kOpCount + 1);
  auto handle = [&] {
    tape.Byte(c.handle);
    if (c.handle == 255) tape.Raw32(c.rawHandle);
  };
  auto args = [&](int n) {
    for (int i = 0; i < n; ++i) tape.Number(c.args[i]);
  };
  switch (c.op) {
    case Op::kOpen:
    case Op::kPull:
    case Op::kSetExtraReaders:
    case Op::kUniqueIdentities:
    case Op::kRemoveFile: args(1); break;
    case Op::kPlugBack: args(2); break;
    case Op::kPlug: args(2); break;
    case Op::kClose:
    case Op::kReset:
    case Op::kDeviceInfo:
    case Op::kSerial:
    case Op::kFileInfo:
    case Op::kErase:
    case Op::kAuthenticate:
    case Op::kDestroyList: handle(); break;
    case Op::kSelect:
      handle();
      args(3);
      tape.Blob(c.data, 8);
      break;
    case Op::kCreate:
      handle();
      args(2);
      tape.Blob(c.data, 16);
      break;
    case Op::kRead:
      handle();
      args(5);
      break;
    case Op::kUpdate:
      handle();
      args(4);
      tape.Blob(c.data, 160);
      break;
    case Op::kVerifyPin:
    case Op::kChangePin:
      handle();
      args(2);
      tape.Blob(c.data, 16);
      break;
    case Op::kChallenge:
    case Op::kDeviceName:
      handle();
      args(1);
      break;
    case Op::kTransmit:
      handle();
      args(1);
      tape.Blob(c.data, 64);
      break;
    case Op::kReaderList: args(1); break;
    case Op::kWriteFile:
      args(1);
      tape.Blob(c.data, kMaxFileBytes);
      break;
    case Op::kReaderCount:
    case Op::kSlotMask: break;
  }
}

}  // namespace folder_fuzz

#endif
