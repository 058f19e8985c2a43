// The file store as the token holds it, read through the virtual token and
// decoded here, independently of the library: the DirectoryFile's image and
// what its entries say about the data files beside it.
#ifndef QK_TESTS_SUPPORT_STORE_IMAGE_H
#define QK_TESTS_SUPPORT_STORE_IMAGE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "vtoken_control.h"

namespace qk_test {

constexpr char kDirectoryPath[] = "AD01/DDFA/0001";

// A DirectoryEntry: FileId, the data file's FID and size, state, the read,
// write and delete conditions.
struct StoreEntry {
  uint16_t fileId, fid, size;
  uint8_t state, read, write, del;
};
struct StoreImage {
  uint32_t present;  // 1: the DirectoryFile exists (a word, so that images compare bytewise)
  uint32_t length;   // stored length of the sized file
  uint32_t counter;
  StoreEntry entries[30];
};

// The DirectoryFile's 512 bytes decoded.
inline StoreImage DecodeStoreImage(const uint8_t (&raw)[512]) {
  StoreImage image{};
  image.present = 1;
  image.length = static_cast<uint32_t>(raw[0] << 8 | raw[1]);
  const uint8_t *d = raw + 2;
  image.counter = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
  for (int i = 0; i < 30; ++i) {
    const uint8_t *e = d + 4 + 10 * i;
    image.entries[i] = {static_cast<uint16_t>(e[0] | e[1] << 8), static_cast<uint16_t>(e[2] << 8 | e[3]),
                        static_cast<uint16_t>(e[4] << 8 | e[5]), e[6], e[7], e[8], e[9]};
  }
  return image;
}

inline StoreImage ReadStoreImage(int slot = 0) {
  uint8_t raw[512] = {};
  uint32_t size = 0;
  if (VtReadFile(slot, kDirectoryPath, raw, sizeof raw, &size) != VT_OK || size != sizeof raw) return StoreImage{};
  return DecodeStoreImage(raw);
}

// "AD01/DDFA/EF05".
inline std::string DataFilePath(uint16_t fid) {
  char path[32];
  std::snprintf(path, sizeof path, "AD01/DDFA/%04X", static_cast<unsigned>(fid));
  return path;
}

// The entry in use with this FileId, or -1.
inline int InUseEntry(const StoreImage &image, uint16_t fileId) {
  for (int i = 0; i < 30; ++i)
    if (image.entries[i].state == 1 && image.entries[i].fileId == fileId) return i;
  return -1;
}

// A first image whose write stopped after its length (or before it): the
// entries it did not reach are all zero, FID bytes included, and none is in
// use or deleted. The next create completes it.
inline bool UnfinishedFirstImage(const StoreImage &image) {
  if (image.length == 0) return true;
  if (image.length != 304) return false;
  bool unreached = false;
  for (int i = 0; i < 30; ++i) {
    const StoreEntry &e = image.entries[i];
    if (e.fileId != 0 || e.size != 0 || e.state != 0 || e.read != 0 || e.write != 0 || e.del != 0) return false;
    if (e.fid == 0)
      unreached = true;
    else if (e.fid != 0xEF01 + i)
      return false;
  }
  return unreached;
}

// What is wrong with the store on the token, "" when nothing: every entry in
// use or deleted names its own data file, which exists with the entry's
// size; every entry carries its FID bytes; at most one entry in use has a
// FileId. Data files without an entry in use are allowed: a create that
// failed after making its data file leaves one behind; so is a first image
// cut short, which names no file yet.
// dataFileSize gives the size of the data file with a FID, false when there
// is none.
inline std::string StoreProblems(const StoreImage &image,
                                 const std::function<bool(uint16_t fid, uint32_t *size)> &dataFileSize) {
  if (image.present != 1 || UnfinishedFirstImage(image)) return "";  // nothing to be consistent with
  if (image.length != 304) return "stored length " + std::to_string(image.length);
  std::string problems;
  for (int i = 0; i < 30; ++i) {
    const StoreEntry &e = image.entries[i];
    const std::string at = "entry " + std::to_string(i) + ": ";
    if (e.fid != 0xEF01 + i) problems += at + "FID bytes " + std::to_string(e.fid) + "; ";
    if (e.state == 0) continue;
    if (e.state > 2) {
      problems += at + "state " + std::to_string(e.state) + "; ";
      continue;
    }
    uint32_t size = 0;
    if (!dataFileSize(e.fid, &size))
      problems += at + "no data file; ";
    else if (size != e.size)
      problems += at + "data file of " + std::to_string(size) + " bytes, entry says " + std::to_string(e.size) + "; ";
    if (e.state == 1 && InUseEntry(image, e.fileId) != i) problems += at + "FileId in use twice; ";
  }
  return problems;
}

// The same for the store on the token in a slot.
inline std::string StoreProblems(int slot = 0) {
  if (VtFileExists(slot, kDirectoryPath) != 1) return "";  // no directory: nothing to be consistent with
  return StoreProblems(ReadStoreImage(slot), [slot](uint16_t fid, uint32_t *size) {
    const int read = VtReadFile(slot, DataFilePath(fid).c_str(), nullptr, 0, size);
    return read == VT_OK || read == VT_ERR_CAPACITY;
  });
}

}  // namespace qk_test

#endif
