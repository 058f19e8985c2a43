/*
 * Builds and edits the file tree of a virtual token. The setters make missing parents first, then
 * read a whole file, patch fields in memory and write it back, so the other records in it survive.
 * Putting a container does not mark its application as present in the list; that takes a separate
 * SetApplicationPresent call. Length prefixes are stored high byte first, the flags inside the
 * data low byte first. A step that fails returns false and leaves the earlier changes on the
 * token.
 */
#include "certs/token_layout.h"

#include <algorithm>

#include "vtoken_control.h"

namespace certs_test {
namespace {

constexpr uint32_t kApplicationListData = 340;
// 28 bytes and two container records of 148: 28 + 2 * 148 = 324, so k can only be 0 or 1.
constexpr uint32_t kApplicationInfoData = 324;
constexpr uint32_t kSecondApplicationSize = 3200;  // what the master file has room for
// Two sized files of 3001 data bytes and 16 bytes to spare, 6022 in all.
constexpr uint32_t kRoomyContainerSize = 2 * (2 + 3001) + 16;

bool Exists(int slot, const std::string &path) { return VtFileExists(slot, path.c_str()) > 0; }

// The first read only asks for the size. A missing file or a failed read gives an empty result,
// which callers catch with their minimum size checks.
Bytes ReadAll(int slot, const std::string &path) {
  uint32_t size = 0;
  VtReadFile(slot, path.c_str(), nullptr, 0, &size);
  Bytes content(size);
  if (size != 0 && VtReadFile(slot, path.c_str(), content.data(), size, &size) != VT_OK) content.clear();
  return content;
}

void PutLe32(Bytes &content, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) content[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The sized file at path with its data bytes zero-padded to dataLength.
bool EnsureSizedFile(int slot, const std::string &path, uint32_t dataLength) {
  // An existing file is kept whatever its size, so callers check the length before patching it.
  if (Exists(slot, path)) return true;
  return PutRawFile(slot, path, Sized(Bytes(dataLength, 0)));
}

bool EnsureApplication(int slot, int a) {
  const std::string app = ApplicationPath(a);
  if (!Exists(slot, app) && VtCreateDf(slot, app.c_str(), kSecondApplicationSize) != VT_OK) return false;
  return EnsureSizedFile(slot, app + "/EF01", kApplicationInfoData);
}

}  // namespace

Bytes Sized(const Bytes &data, int32_t storedLength) {
  // A length given by the caller is stored even when it differs from the data, which lets a test
  // make a file that lies about its size. Only the low 16 bits are kept: 300 becomes 01 2C.
  const uint32_t n = storedLength < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(storedLength);
  Bytes content(2 + data.size());
  content[0] = static_cast<uint8_t>(n >> 8);
  content[1] = static_cast<uint8_t>(n);
  std::copy(data.begin(), data.end(), content.begin() + 2);
  return content;
}

std::string ApplicationPath(int a) { return a == 0 ? "AD01" : "AD02"; }

// Both digits count from 1: a = 0, k = 1 gives AD01/DF12, and a = 1, k = 0 gives AD02/DF21.
std::string ContainerPath(int a, int k) {
  return ApplicationPath(a) + "/DF" + std::to_string(a + 1) + std::to_string(k + 1);
}

std::string CertPath(int a, int k, bool exchange) { return ContainerPath(a, k) + (exchange ? "/EF01" : "/EF02"); }

bool PutRawFile(int slot, const std::string &path, const Bytes &content, uint32_t size) {
  if (size < content.size()) size = static_cast<uint32_t>(content.size());
  // The file is remade, not overwritten, so it gets the new size and no old bytes remain after
  // shorter content.
  if (Exists(slot, path) && VtDeleteFile(slot, path.c_str()) != VT_OK) return false;
  if (VtCreateEf(slot, path.c_str(), size) != VT_OK) return false;
  return content.empty() ||
         VtWriteFile(slot, path.c_str(), 0, content.data(), static_cast<uint32_t>(content.size())) == VT_OK;
}

bool SetApplicationPresent(int slot, int a, bool present) {
  if (!EnsureSizedFile(slot, "EF01", kApplicationListData)) return false;
  // Only marking as present creates the directory; clearing the value leaves the directory and its
  // containers as they are.
  if (present && !EnsureApplication(slot, a)) return false;
  Bytes list = ReadAll(slot, "EF01");
  if (list.size() < 2 + kApplicationListData) return false;
  // Past the two length bytes, the value is at file offset 70 for a = 0 and 206 for a = 1.
  PutLe32(list, 2 + 68 + 136 * a, present ? 1 : 0);
  return VtWriteFile(slot, "EF01", 0, list.data(), static_cast<uint32_t>(list.size())) == VT_OK;
}

bool PutContainerRecord(int slot, int a, int k, const std::string &name, bool exchangeFlag, bool signatureFlag) {
  if (!EnsureApplication(slot, a)) return false;
  const std::string infoPath = ApplicationPath(a) + "/EF01";
  Bytes info = ReadAll(slot, infoPath);
  // At most 127 characters leave room for a closing zero in the 128-byte name field.
  if (info.size() < 2 + kApplicationInfoData || name.size() > 127) return false;
  // Writes the length 324 (01 44) anew, so a record put after a test changed the prefix is
  // readable again.
  info[0] = static_cast<uint8_t>(kApplicationInfoData >> 8);
  info[1] = static_cast<uint8_t>(kApplicationInfoData);
  // The records start at file offsets 30 and 178; the second ends at 326, exactly the end of the
  // file.
  const size_t record = 2 + 28 + 148 * k;
  PutLe32(info, record + 4, exchangeFlag ? 1 : 0);
  PutLe32(info, record + 12, signatureFlag ? 1 : 0);
  for (size_t i = 0; i < 128; ++i) info[record + 20 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
  return VtWriteFile(slot, infoPath.c_str(), 0, info.data(), static_cast<uint32_t>(info.size())) == VT_OK;
}

bool PutContainer(int slot, int a, int k, const std::string &name, const Bytes *exchange, const Bytes *signature) {
  if (!PutContainerRecord(slot, a, k, name, exchange != nullptr, signature != nullptr)) return false;
  const std::string container = ContainerPath(a, k);
  // The container is removed whole, so a certificate from an earlier call does not remain when its
  // pointer is now null.
  if (Exists(slot, container) && VtDeleteFile(slot, container.c_str()) != VT_OK) return false;
  // AD01 has room for certificate files of any length the library reads, so
  // tests can replace them; AD02 only for what it holds.
  uint32_t size = 16;
  if (exchange) size += 2 + static_cast<uint32_t>(exchange->size());
  if (signature) size += 2 + static_cast<uint32_t>(signature->size());
  // Certificates of 1000 and 1200 bytes need 16 + 1002 + 1202 = 2220 bytes; under AD01 that is
  // raised to 6022, under AD02 it stays.
  if (a == 0 && size < kRoomyContainerSize) size = kRoomyContainerSize;
  if (VtCreateDf(slot, container.c_str(), size) != VT_OK) return false;
  if (exchange && !PutRawFile(slot, CertPath(a, k, true), Sized(*exchange))) return false;
  if (signature && !PutRawFile(slot, CertPath(a, k, false), Sized(*signature))) return false;
  return true;
}

}  // namespace certs_test
