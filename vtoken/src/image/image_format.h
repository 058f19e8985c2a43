// The token image file: a versioned line-based text format (README.md,
// "Image format"). The parser refuses anything malformed and bounds every
// length, so a damaged or hostile file cannot harm the reader. Version 2
// adds the generation, which changes with every write of the file; version
// 1 images are still read.
#ifndef VTOKEN_IMAGE_FORMAT_H
#define VTOKEN_IMAGE_FORMAT_H

#include <cstdint>
#include <string>

#include "token/token_image.h"

namespace vt {

constexpr size_t kMaxImageFileSize = 1u << 20;
constexpr size_t kMaxImageLine = 512;
// The beginning of a version 2 file that holds its generation.
constexpr size_t kImageHeadLength = 46;

// Linear in the size of the image.
std::string SerializeImage(const TokenImage &image, uint64_t generation = 0);

// On failure returns false, leaves `image` unspecified and describes the
// first problem found in `error` ("line 12: bad data line"). `generation`
// receives the file's generation (0 for a version 1 image).
bool ParseImage(const std::string &text, TokenImage &image, std::string *error = nullptr,
                uint64_t *generation = nullptr);

// The generation from the first bytes of a version 2 file; false for any
// other beginning (a version 1 image, or a damaged one).
bool PeekGeneration(const char *head, size_t length, uint64_t &generation);

}  // namespace vt

#endif
