// Hex text: a NUL-terminated ASCII string, two hexadecimal digits per byte,
// high digit first, the first pair being the first byte. Text made here uses
// 0-9 and A-F; text read here may use either case. A character that is not
// a hex digit counts as the digit 0 wherever a value is read.
#ifndef QK_CRYPTO_HEX_TEXT_H
#define QK_CRYPTO_HEX_TEXT_H

#include <cstdint>

namespace qk {

// The most bytes BytesToHex takes and the most characters HexToBytes takes.
constexpr int32_t kBytesToHexMaxBytes = 256;
constexpr int32_t kHexToBytesMaxChars = 260;

// Writes two upper-case digits per byte of bytes[0..*length) and a NUL to
// out, and replaces *length by the number of characters written (twice the
// byte count). out must hold 2 * *length + 1 characters, at most 513.
// Refused (out gets the empty text, *length becomes 0): *length negative or
// above 256, or bytes null with *length above 0.
void BytesToHex(const uint8_t *bytes, int32_t *length, char *out);

// Converts the first *length characters of text into *length / 2 bytes (an
// odd last character is ignored), writes one zero byte after them, and
// replaces *length by the number of bytes. A NUL in the text ends it early:
// nothing beyond the terminator is read. out must hold *length / 2 + 1
// bytes, at most 131. Refused (out gets the single zero byte, *length
// becomes 0): *length negative or above 260, or text null.
void HexToBytes(const char *text, int32_t *length, uint8_t *out);

// Writes two upper-case digits per byte of bytes[0..count) and a NUL to
// out; returns the number of characters written (2 * count). No limit of
// its own: out must hold 2 * count + 1 characters. count of 0 or less
// writes the empty text and returns 0.
int32_t FormatHex(const uint8_t *bytes, char *out, int32_t count);

// True when text has an even length (0 included) and every character is
// 0-9, A-F or a-f. A null text is not hex text.
bool IsHexText(const char *text);

// The value 0 to 255 of the n-th pair of digits, counted from 1; 0 when n is
// below 1 or greater than half the text's length.
int32_t HexPairValue(const char *text, int32_t n);

// Appends two upper-case digits to the NUL-terminated text; the caller
// leaves room for two more characters and the NUL.
void AppendHexByte(char *text, uint8_t byte);

// The value 0 to 15 of a hex digit of either case, -1 for any other
// character.
int32_t HexDigitValue(char c);

}  // namespace qk

#endif
