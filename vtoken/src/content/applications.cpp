#include "content/applications.h"

#include <cstring>

#include "common/bytes.h"
#include "content/default_token.h"
#include "vtoken_layout.h"

namespace vt {

using namespace layout;

namespace {

bool ValidApp(int app) { return app >= 0 && app < kApplicationCount; }
bool ValidContainer(int k) { return k >= 0 && k < kContainersPerApplication; }

FileNode *ChildEf(FileNode &df, uint16_t fid) {
  FileNode *n = df.Child(fid);
  return n != nullptr && !n->isDf ? n : nullptr;
}
const FileNode *ChildEf(const FileNode &df, uint16_t fid) { return ChildEf(const_cast<FileNode &>(df), fid); }

// The data bytes of a sized file that count: the stored length, cut to the file.
uint32_t StoredData(const FileNode &ef) {
  if (ef.size < kSizeField) return 0;
  uint32_t stored = GetBe16(ef.content.data());
  return stored < ef.size - kSizeField ? stored : ef.size - kSizeField;
}

// Makes the stored length of a sized file cover `needed` data bytes, raising
// it to its usual length (or what the file holds) when it is shorter. False
// when the file is too small.
bool CoverData(FileNode &ef, uint32_t needed, uint32_t usual) {
  if (ef.size < kSizeField + needed) return false;
  if (GetBe16(ef.content.data()) < needed) {
    uint32_t room = ef.size - kSizeField;
    PutBe16(ef.content.data(), usual < room ? usual : room);
  }
  return true;
}

// A 32-bit value of a sized file's data; bytes beyond the stored length read 0.
uint32_t DataLe32(const FileNode &ef, uint32_t offset) {
  uint8_t v[4] = {};
  uint32_t have = StoredData(ef);
  for (uint32_t i = 0; i < 4; ++i)
    if (offset + i < have) v[i] = ef.content[kSizeField + offset + i];
  return GetLe32(v);
}

int FromAdd(AddResult r) {
  switch (r) {
    case AddResult::kOk: return VT_OK;
    case AddResult::kExists: return VT_ERR_EXISTS;
    case AddResult::kReservedFid: return VT_ERR_ARGUMENT;
    default: return VT_ERR_NO_SPACE;
  }
}

bool RemoveChild(FileNode &df, uint16_t fid) {
  for (auto it = df.children.begin(); it != df.children.end(); ++it) {
    if (it->fid != fid) continue;
    df.children.erase(it);
    return true;
  }
  return false;
}

uint32_t RecordOffset(int container) { return kContainerRecordOffset + kContainerRecordSize * container; }

}  // namespace

int SetApplicationPresent(TokenImage &t, int app, bool present) {
  if (!ValidApp(app)) return VT_ERR_ARGUMENT;
  FileNode *list = t.mf.Child(kApplicationListFile);
  if (list == nullptr) {
    int r = FromAdd(AddChild(t.mf, t.mf, 0, MakeSizedFile(kApplicationListFile, kApplicationListCapacity)));
    if (r != VT_OK) return r;
    list = t.mf.Child(kApplicationListFile);
  }
  if (list->isDf) return VT_ERR_KIND;
  const uint32_t offset = kApplicationPresentOffset + kApplicationPresentStride * static_cast<uint32_t>(app);
  if (!CoverData(*list, offset + 4, kApplicationListCapacity)) return VT_ERR_RANGE;
  PutLe32(&list->content[kSizeField + offset], present ? 1 : 0);

  const uint16_t fid = ApplicationFid(app);
  FileNode *df = t.mf.Child(fid);
  if (df != nullptr) return df->isDf ? VT_OK : VT_ERR_KIND;
  if (!present) return VT_OK;
  // A new application takes what the MF has left, as far as an application may be.
  uint32_t free = t.mf.FreeSpace();
  FileNode made;
  if (!MakeApplicationDf(fid, free < kApplicationSize ? free : kApplicationSize, made)) return VT_ERR_IO;
  if (made.UsedSpace() > made.size) return VT_ERR_NO_SPACE;
  return FromAdd(AddChild(t.mf, t.mf, 0, std::move(made)));
}

int ApplicationPresent(const TokenImage &t, int app) {
  if (!ValidApp(app)) return VT_ERR_ARGUMENT;
  const FileNode *list = ChildEf(t.mf, kApplicationListFile);
  if (list == nullptr) return 0;
  const uint32_t offset = kApplicationPresentOffset + kApplicationPresentStride * static_cast<uint32_t>(app);
  return DataLe32(*list, offset) != 0 ? 1 : 0;
}

int PutContainer(TokenImage &t, int app, int container, const char *name, CertBytes exchange, CertBytes signature) {
  if (!ValidApp(app) || !ValidContainer(container) || name == nullptr) return VT_ERR_ARGUMENT;
  const size_t nameLength = std::strlen(name);
  if (nameLength == 0 || nameLength > kContainerNameMax) return VT_ERR_ARGUMENT;
  if ((exchange.data == nullptr && exchange.length != 0) || (signature.data == nullptr && signature.length != 0))
    return VT_ERR_ARGUMENT;
  // Each certificate file is a sized file; the container DF holds exactly them.
  const uint64_t total = (exchange.length != 0 ? kSizeField + uint64_t{exchange.length} : 0) +
                         (signature.length != 0 ? kSizeField + uint64_t{signature.length} : 0);
  if (total > kMaxFileSize) return VT_ERR_NO_SPACE;

  FileNode *appDf = t.mf.Child(ApplicationFid(app));
  if (appDf == nullptr) return VT_ERR_NOT_FOUND;
  if (!appDf->isDf) return VT_ERR_KIND;
  FileNode *info = appDf->Child(kApplicationInfoFile);
  if (info == nullptr) return VT_ERR_NOT_FOUND;
  if (info->isDf) return VT_ERR_KIND;
  const uint32_t record = RecordOffset(container);
  if (!CoverData(*info, record + kContainerRecordSize, kApplicationInfoCapacity)) return VT_ERR_RANGE;

  const uint16_t fid = ContainerFid(app, container);
  if (const FileNode *old = appDf->Child(fid); old != nullptr && !old->isDf) return VT_ERR_KIND;
  RemoveChild(*appDf, fid);
  FileNode df = MakeDf(fid, static_cast<uint32_t>(total));
  for (const auto &[cert, certFid] :
       {std::make_pair(exchange, kExchangeCertFile), std::make_pair(signature, kSignatureCertFile)}) {
    if (cert.length == 0) continue;
    FileNode ef = MakeSizedFile(certFid, cert.length);
    std::memcpy(&ef.content[kSizeField], cert.data, cert.length);
    df.children.push_back(std::move(ef));
  }
  int r = FromAdd(AddChild(t.mf, *appDf, 1, std::move(df)));
  if (r != VT_OK) return r;

  info = appDf->Child(kApplicationInfoFile);  // adding a child moved the siblings
  uint8_t *rec = &info->content[kSizeField + record];
  std::memset(rec, 0, kContainerRecordSize);
  PutLe32(rec + kExchangeFlagOffset, exchange.length != 0 ? 1 : 0);
  PutLe32(rec + kSignatureFlagOffset, signature.length != 0 ? 1 : 0);
  std::memcpy(rec + kContainerNameOffset, name, nameLength);
  return VT_OK;
}

int RemoveContainer(TokenImage &t, int app, int container) {
  if (!ValidApp(app) || !ValidContainer(container)) return VT_ERR_ARGUMENT;
  FileNode *appDf = t.mf.Child(ApplicationFid(app));
  if (appDf == nullptr) return VT_ERR_NOT_FOUND;
  if (!appDf->isDf) return VT_ERR_KIND;
  const uint16_t fid = ContainerFid(app, container);
  if (const FileNode *old = appDf->Child(fid); old != nullptr && !old->isDf) return VT_ERR_KIND;
  bool found = RemoveChild(*appDf, fid);
  if (FileNode *info = ChildEf(*appDf, kApplicationInfoFile); info != nullptr) {
    // The whole record as far as the file holds it, whatever its stored length says.
    const uint32_t start = kSizeField + RecordOffset(container);
    for (uint32_t i = 0; i < kContainerRecordSize && start + i < info->size; ++i) {
      found = found || info->content[start + i] != 0;
      info->content[start + i] = 0;
    }
  }
  return found ? VT_OK : VT_ERR_NOT_FOUND;
}

int GetContainer(const TokenImage &t, int app, int container, VtContainerInfo &out) {
  std::memset(&out, 0, sizeof out);
  out.exchangeLength = -1;
  out.signatureLength = -1;
  if (!ValidApp(app) || !ValidContainer(container)) return VT_ERR_ARGUMENT;
  const FileNode *appDf = t.mf.Child(ApplicationFid(app));
  if (appDf == nullptr) return VT_ERR_NOT_FOUND;
  if (!appDf->isDf) return VT_ERR_KIND;
  if (const FileNode *info = ChildEf(*appDf, kApplicationInfoFile); info != nullptr) {
    const uint32_t record = RecordOffset(container);
    out.exchangeFlag = DataLe32(*info, record + kExchangeFlagOffset);
    out.signatureFlag = DataLe32(*info, record + kSignatureFlagOffset);
    const uint32_t have = StoredData(*info);
    for (size_t i = 0; i < kContainerNameMax; ++i) {
      const uint32_t at = record + kContainerNameOffset + static_cast<uint32_t>(i);
      const char c = at < have ? static_cast<char>(info->content[kSizeField + at]) : '\0';
      if (c == '\0') break;
      out.name[i] = c;
    }
  }
  const FileNode *df = appDf->Child(ContainerFid(app, container));
  if (df == nullptr || !df->isDf) return VT_OK;
  out.hasDf = 1;
  if (const FileNode *ef = ChildEf(*df, kExchangeCertFile); ef != nullptr && ef->size >= kSizeField)
    out.exchangeLength = GetBe16(ef->content.data());
  if (const FileNode *ef = ChildEf(*df, kSignatureCertFile); ef != nullptr && ef->size >= kSizeField)
    out.signatureLength = GetBe16(ef->content.data());
  return VT_OK;
}

void SetRetryLimit(FileNode &appDf, bool so, uint8_t maxTries) {
  FileNode *info = ChildEf(appDf, kApplicationInfoFile);
  const uint32_t offset = so ? kSoPinInfoOffset : kUserPinInfoOffset;
  if (info == nullptr || !CoverData(*info, offset + 4, kApplicationInfoCapacity)) return;
  PutLe32(&info->content[kSizeField + offset], maxTries);
}

}  // namespace vt
