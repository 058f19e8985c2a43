// The file-system commands of the card: select, DF information, create,
// erase, read and update binary.
#include <cstring>

#include "common/bytes.h"
#include "card/command_runner.h"
#include "vtoken_layout.h"

using namespace vt;

namespace {

constexpr int32_t kMaxTransfer = 128;  // bytes per read or update command
constexpr int32_t kCreateDataLength = 13;
constexpr int32_t kKindDf = 2;
constexpr int32_t kKindTransparentEf = 3;

// The EF the handle has selected, or null.
FileNode *CurrentEf(CommandContext &c) {
  if (!c.handle.hasCurrentEf) return nullptr;
  FileNode *df = c.CurrentDf();
  if (df == nullptr) return nullptr;
  FileNode *ef = df->Child(c.handle.currentEf);
  return ef != nullptr && !ef->isDf ? ef : nullptr;
}

// The 64-byte record of CosGetFileInfo for a DF (README.md, "DF information").
void FillDfInfo(const FileNode &df, const FilePath &path, uint8_t info[64]) {
  std::memset(info, 0, 64);
  PutBe16(info + 0, df.fid);
  info[2] = 0x38;  // ISO 7816-4 descriptor byte of a DF
  info[3] = static_cast<uint8_t>(df.children.size());
  info[4] = static_cast<uint8_t>(path.size());
  PutBe16(info + 5, df.size);
  PutBe16(info + 7, df.UsedSpace());
  PutBe16(info + 9, path.size() >= 2 ? path[path.size() - 2] : (path.empty() ? 0 : layout::kMasterFileFid));
  PutBe16(info + 13, df.FreeSpace());
  info[15] = df.userPin ? 1 : 0;
  info[16] = df.soKey ? 1 : 0;
  std::memcpy(info + 17, df.attrs.data(), df.attrs.size());
}

bool ValidOffsetByte(int32_t b) { return b >= 0 && b <= 0xFF; }

}  // namespace

int32_t QK_VENDOR_API CosSelectFile(CardHandle h, int32_t p1, int32_t p2, int32_t lc, const uint8_t *data,
                                    StatusWord *sw) {
  LogEntry log(VT_OP_COS_SELECT_FILE, HandleValue(h));
  log.Arg(p1).Arg(p2).Arg(lc);
  if (lc >= 0 && lc <= 2) log.Data(data, static_cast<size_t>(lc));
  if (p1 == 0) {
    // The master file is always there: selecting it reads nothing of the
    // token and, as a lookup, takes no hold.
    return RunLookup(log, h, Reports::kStatusWord, sw, [&](LookupContext &c) -> Answer {
      if (p2 != 0) return Sw(kSwWrongP1P2);
      if (lc != 0 && lc != 2) return Sw(kSwWrongLength);
      if (lc == 2) {
        if (data == nullptr) return Failed(kResultBadArgument);
        if (GetBe16(data) != layout::kMasterFileFid) return Sw(kSwFileNotFound);
      }
      c.handle.currentDf.clear();
      c.handle.hasCurrentEf = false;
      return Sw(kSwOk);
    });
  }
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    if (p2 != 0 || (p1 != 1 && p1 != 2)) return Sw(kSwWrongP1P2);
    // p1 1: a DF inside the current DF; p1 2: an EF of it (the current DF stays).
    if (lc != 2) return Sw(kSwWrongLength);
    if (data == nullptr) return Failed(kResultBadArgument);
    FileNode *df = c.CurrentDf();
    FileNode *child = df != nullptr ? df->Child(GetBe16(data)) : nullptr;
    if (child == nullptr || child->isDf != (p1 == 1)) return Sw(kSwFileNotFound);
    if (p1 == 1) {
      c.handle.currentDf.push_back(child->fid);
      c.handle.hasCurrentEf = false;
    } else {
      c.handle.hasCurrentEf = true;
      c.handle.currentEf = child->fid;
    }
    return Sw(kSwOk);
  });
}

int32_t QK_VENDOR_API CosGetFileInfo(CardHandle h, uint8_t *info, StatusWord *sw) {
  LogEntry log(VT_OP_COS_GET_FILE_INFO, HandleValue(h));
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    if (info == nullptr) return Failed(kResultBadArgument);
    FileNode *df = c.CurrentDf();
    if (df == nullptr) return Sw(kSwFileNotFound);
    FillDfInfo(*df, c.handle.currentDf, info);
    c.log.Response(info, 64);
    return Sw(kSwOk);
  });
}

int32_t QK_VENDOR_API CosCreateFile(CardHandle h, int32_t kind, int32_t length, const uint8_t *data,
                                    StatusWord *sw) {
  LogEntry log(VT_OP_COS_CREATE_FILE, HandleValue(h));
  log.Arg(kind).Arg(length);
  if (length == kCreateDataLength) log.Data(data, kCreateDataLength);
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    if (kind != kKindDf && kind != kKindTransparentEf) return Sw(kSwWrongP1P2);
    if (length != kCreateDataLength) return Sw(kSwWrongLength);
    if (data == nullptr) return Failed(kResultBadArgument);
    FileNode *df = c.CurrentDf();
    if (df == nullptr) return Sw(kSwFileNotFound);
    if (!c.HasCreateRight()) return Sw(kSwSecurityNotSatisfied);
    const uint16_t fid = GetBe16(data);
    const TokenChange create = TokenChange::Create(c.handle.currentDf, kind == kKindDf, fid, GetBe16(data + 2), data + 4);
    switch (CheckChild(c.token.mf, *df, static_cast<uint32_t>(c.handle.currentDf.size()), CreatedFile(create))) {
      case AddResult::kOk:
        break;
      case AddResult::kExists:
        return Sw(kSwFileExists);
      case AddResult::kReservedFid:
        return Sw(kSwWrongData);
      default:  // no room: too little space, too deep, too many files
        return Sw(kSwNotEnoughMemory);
    }
    if (!c.Keep(create)) return Sw(kSwMemoryFailure);
    if (kind == kKindDf) {
      c.handle.currentDf.push_back(fid);
      c.handle.hasCurrentEf = false;
    }
    return Sw(kSwOk);
  });
}

int32_t QK_VENDOR_API CosEraseDf(CardHandle h, StatusWord *sw) {
  LogEntry log(VT_OP_COS_ERASE_DF, HandleValue(h));
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    FileNode *df = c.CurrentDf();
    if (df == nullptr) return Sw(kSwFileNotFound);
    if (!c.HasCreateRight()) return Sw(kSwSecurityNotSatisfied);
    if (!df->children.empty() && !c.Keep(TokenChange::Erase(c.handle.currentDf))) return Sw(kSwMemoryFailure);
    c.handle.hasCurrentEf = false;
    return Sw(kSwOk);
  });
}

int32_t QK_VENDOR_API CosReadBinary(CardHandle h, int32_t reserved1, int32_t offsetHigh, int32_t offsetLow,
                                    int32_t reserved2, int32_t count, uint8_t *buffer, StatusWord *sw) {
  LogEntry log(VT_OP_COS_READ_BINARY, HandleValue(h));
  log.Arg(reserved1).Arg(offsetHigh).Arg(offsetLow).Arg(reserved2).Arg(count);
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    if (reserved1 != 0 || reserved2 != 0 || !ValidOffsetByte(offsetHigh) || !ValidOffsetByte(offsetLow))
      return Sw(kSwWrongP1P2);
    if (count < 1 || count > kMaxTransfer) return Sw(kSwWrongLength);
    if (buffer == nullptr) return Failed(kResultBadArgument);
    FileNode *ef = CurrentEf(c);
    if (ef == nullptr) return Sw(kSwNoCurrentEf);
    uint32_t offset = (static_cast<uint32_t>(offsetHigh) << 8) | static_cast<uint32_t>(offsetLow);
    if (offset + static_cast<uint32_t>(count) > ef->size) return Sw(kSwOutsideFile);
    std::memcpy(buffer, &ef->content[offset], static_cast<size_t>(count));
    c.log.Response(buffer, static_cast<size_t>(count));
    return Sw(kSwOk);
  });
}

int32_t QK_VENDOR_API CosUpdateBinary(CardHandle h, int32_t reserved, int32_t offsetHigh, int32_t offsetLow,
                                      int32_t count, const uint8_t *data, StatusWord *sw) {
  LogEntry log(VT_OP_COS_UPDATE_BINARY, HandleValue(h));
  log.Arg(reserved).Arg(offsetHigh).Arg(offsetLow).Arg(count);
  if (count >= 1 && count <= kMaxTransfer) log.Data(data, static_cast<size_t>(count));
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    if (reserved != 0 || !ValidOffsetByte(offsetHigh) || !ValidOffsetByte(offsetLow)) return Sw(kSwWrongP1P2);
    if (count < 1 || count > kMaxTransfer) return Sw(kSwWrongLength);
    if (data == nullptr) return Failed(kResultBadArgument);
    FileNode *ef = CurrentEf(c);
    if (ef == nullptr) return Sw(kSwNoCurrentEf);
    uint32_t offset = (static_cast<uint32_t>(offsetHigh) << 8) | static_cast<uint32_t>(offsetLow);
    // All or nothing: a range that leaves the file writes no byte.
    if (offset + static_cast<uint32_t>(count) > ef->size) return Sw(kSwOutsideFile);
    if (std::memcmp(&ef->content[offset], data, static_cast<size_t>(count)) != 0) {
      const ChangePath ef = ChangePath(c.handle.currentDf).With(c.handle.currentEf);
      if (!c.Keep(TokenChange::Update(ef, offset, data, static_cast<uint32_t>(count)))) return Sw(kSwMemoryFailure);
    }
    return Sw(kSwOk);
  });
}
