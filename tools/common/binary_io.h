// Data in and out of the tools byte for byte. On Windows the C runtime opens
// standard input and output in text mode, which turns "\n" into "\r\n" on
// output and, on input, "\r\n" into "\n" and stops at the first 0x1A byte;
// every data path switches its stream to binary mode first.
#ifndef QK_TOOLS_BINARY_IO_H
#define QK_TOOLS_BINARY_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tool_io {

// Called first by each tool: messages on stderr go out at once, as on a
// POSIX system; the Windows C runtime buffers stderr when it is not a
// console, which put them after the standard output that followed them.
void UnbufferedErrors();

// Binary mode for stdin or stdout (nothing to do off Windows).
void UseBinary(std::FILE *stream);

enum class ReadOutcome { kRead, kTooLong, kError };

// All of `in`, up to `limit` bytes, to the first end of input: kTooLong as
// soon as there is more.
ReadOutcome ReadAll(std::FILE *in, size_t limit, std::vector<uint8_t> *data);

// The C library's words for errno as it is now.
std::string LastErrorText();

}  // namespace tool_io

#endif
