// The token image file: a versioned line-based text format (README.md,
// "Image format"). The parser refuses anything malformed and bounds every
// length, so a damaged or hostile file cannot harm the reader.
#ifndef VTOKEN_IMAGE_FORMAT_H
#define VTOKEN_IMAGE_FORMAT_H

#include <string>

#include "token/token_image.h"

namespace vt {

constexpr size_t kMaxImageFileSize = 1u << 20;
constexpr size_t kMaxImageLine = 512;

std::string SerializeImage(const TokenImage &image);

// On failure returns false, leaves `image` unspecified and describes the
// first problem found in `error` (with its line number).
bool ParseImage(const std::string &text, TokenImage &image, std::string *error = nullptr);

}  // namespace vt

#endif
