#include "binary_io.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace tool_io {

void UnbufferedErrors() { std::setvbuf(stderr, nullptr, _IONBF, 0); }

void UseBinary(std::FILE *stream) {
#if defined(_WIN32)
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

ReadOutcome ReadAll(std::FILE *in, size_t limit, std::vector<uint8_t> *data) {
  data->clear();
  uint8_t chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    if (data->size() + n > limit) return ReadOutcome::kTooLong;
    data->insert(data->end(), chunk, chunk + n);
    // The end of input is met once: a C runtime whose end-of-file does not
    // stick (Windows') would read a terminal again, so that Ctrl-D (Ctrl-Z)
    // had to be typed twice and the next line was taken as data.
    if (std::feof(in) || std::ferror(in)) break;
  }
  return std::ferror(in) ? ReadOutcome::kError : ReadOutcome::kRead;
}

std::string LastErrorText() { return std::strerror(errno); }

}  // namespace tool_io
