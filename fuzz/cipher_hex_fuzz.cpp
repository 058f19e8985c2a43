// libFuzzer: the hex and cipher entry points, and the DES block, CBC and MAC
// functions beneath them, against a reference. Each
// input is a list of calls, each of an entry point on arguments from the
// input; every result, output and refusal must be what the reference says
// (OpenSSL for DES, triple DES and MD5, plain digit loops for the hex
// texts), and no output may be written beyond the room its header asks the
// caller for, nor touched where the header says it stays untouched.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/des.h"
#include "crypto/des_hex.h"
#include "crypto/des_mac.h"
#include "crypto/hex_text.h"
#include "crypto/md5.h"
#include "support/filled_buffer.h"
#include "support/tape.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bounds the work one input can cause: after sixteen calls the rest of the input is left unread,
// and a shorter input ends the loop sooner.
constexpr size_t kMaxCalls = 16;

// The abort is what libFuzzer reports as a crash, so the message goes to stderr first. Because it
// does not return, the checks below need no path for going on after a mismatch.
[[noreturn]] void Violation(const std::string &what) {
  std::fprintf(stderr, "crypto entry point: %s\n", what.c_str());
  std::abort();
}

// n bytes of room with a guard behind.
class Room : public qk_test::FilledBuffer {
 public:
  using FilledBuffer::FilledBuffer;
  // Call it after the function under test and before comparing results, so that an overrun is
  // named as one and not as a wrong value.
  void ExpectGuard(const char *what) const {
    if (!GuardIntact()) Violation(std::string(what) + " wrote beyond the room its caller gives");
  }
};

// ---- References ---------------------------------------------------------------------
std::string ReferenceHex(const Bytes &b) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t x : b) {
    out.push_back(kDigits[x >> 4]);
    out.push_back(kDigits[x & 15]);
  }
  return out;
}
// The -1 keeps a non-digit apart from the digit 0. ReferenceIsHex refuses on it, while
// ReferenceBytes turns it into 0.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool ReferenceIsHex(const std::string &t) {
  // An empty text counts as hex: its length is even and all_of holds for no characters. In
  // DesHexCall empty data therefore gets past the first check and is judged by the later ones.
  return t.size() % 2 == 0 && std::all_of(t.begin(), t.end(), [](char c) { return DigitValue(c) >= 0; });
}
Bytes ReferenceBytes(const std::string &t) {  // pairs; a non-digit reads as 0
  Bytes out;
  // Stopping at i + 1 drops an unpaired last character, so "ABC" gives the single byte 0xAB.
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    const int hi = DigitValue(t[i]), lo = DigitValue(t[i + 1]);
    // Each half of a pair falls back to 0 on its own: "4G" reads as 0x40 and "G4" as 0x04.
    out.push_back(static_cast<uint8_t>((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo)));
  }
  return out;
}

// The unchecked setter takes the key as it is. The checking one refuses keys with wrong parity and
// weak keys, which arbitrary input would often supply.
void Schedule(const uint8_t *key, DES_key_schedule &ks) {
  DES_cblock k;
  std::memcpy(k, key, 8);
  DES_set_key_unchecked(&k, &ks);
}
// One block under one key (8 bytes) or two-key triple DES (16 bytes).
void ReferenceBlock(const uint8_t *key, size_t keyLength, uint8_t block[8]) {
  // k2 is filled only in the two-key branch. A keyLength other than 8 makes that branch read key
  // bytes 8 to 15, so the caller must have sixteen.
  DES_key_schedule k1, k2;
  Schedule(key, k1);
  DES_cblock in, out;
  std::memcpy(in, block, 8);
  if (keyLength == 8) {
    DES_ecb_encrypt(&in, &out, &k1, DES_ENCRYPT);
  } else {
    Schedule(key + 8, k2);
    DES_ecb3_encrypt(&in, &out, &k1, &k2, &k1, DES_ENCRYPT);
  }
  std::memcpy(block, out, 8);
}
Bytes ReferenceEcb(const Bytes &data, const Bytes &key) {
  Bytes out = data;
  // Bytes after the last whole block would stay as copied from the data; the callers get here only
  // with a multiple of 8.
  for (size_t i = 0; i + 8 <= out.size(); i += 8) ReferenceBlock(key.data(), key.size(), out.data() + i);
  return out;
}
// CBC with the first block as the initial value, which is not output.
Bytes ReferenceCbc(const Bytes &data, const Bytes &key) {
  // Needs at least 8 bytes of data, which the callers ensure before asking for a reference. 24
  // bytes in give 16 out.
  Bytes chain(data.begin(), data.begin() + 8), out;
  for (size_t i = 8; i + 8 <= data.size(); i += 8) {
    // chain holds the previous cipher block. XORing the next data block into it and encrypting in
    // place makes it both this step's output and the next step's chaining value.
    for (int j = 0; j < 8; ++j) chain[j] ^= data[i + j];
    ReferenceBlock(key.data(), key.size(), chain.data());
    out.insert(out.end(), chain.begin(), chain.end());
  }
  return out;
}
// CBC-MAC under K1 (algorithm 1), then for a 16-byte key D K2, E K1
// (algorithm 3).
Bytes ReferenceMac(const Bytes &data, const Bytes &key) {
  Bytes chain(data.begin(), data.begin() + 8);
  for (size_t i = 8; i + 8 <= data.size(); i += 8) {
    for (int j = 0; j < 8; ++j) chain[j] ^= data[i + j];
    // The length is fixed at 8, so a 16-byte key runs the chain under its first half only; its
    // second half enters just once, after the loop.
    ReferenceBlock(key.data(), 8, chain.data());
  }
  // The loop ended with an encryption under K1, so decrypting under K2 and encrypting under K1
  // again completes two-key triple DES on the last block alone. An 8-byte key skips this and
  // returns the plain CBC-MAC.
  if (key.size() == 16) {
    DES_key_schedule k2;
    Schedule(key.data() + 8, k2);
    DES_cblock in, out;
    std::memcpy(in, chain.data(), 8);
    DES_ecb_encrypt(&in, &out, &k2, DES_DECRYPT);
    std::memcpy(chain.data(), out, 8);
    ReferenceBlock(key.data(), 8, chain.data());
  }
  return chain;
}

// A text argument: exactly its bytes and a zero byte on the heap.
struct Text {
  std::string bytes;
  std::vector<char> storage;
  // bytes goes through c_str() and so stops at the first zero byte, which is the text a C function
  // sees; storage keeps all of t. Expectations must be built from bytes: for 'A', 0, 'B' the
  // reference works on "A" alone.
  explicit Text(const std::string &t) : bytes(t.c_str()), storage(t.begin(), t.end()) { storage.push_back('\0'); }
  const char *get() const { return storage.data(); }
};

// ---- The calls -------------------------------------------------------------------------
enum class Op : uint8_t {
  kBytesToHex, kHexToBytes, kFormatHex, kIsHexText, kHexPairValue, kAppendHexByte, kHexDigitValue,
  kDesHex, kTripleDesHex, kDesMacHex, kRetailMacHex, kCipherEncrypt, kCipherMac, kMd5,
  kBlock, kByteMac, kPieces,
};
// Relies on kPieces being the last enumerator. An operation added after it would not be chosen by
// the modulo in the entry function.
constexpr uint8_t kOpCount = static_cast<uint8_t>(Op::kPieces) + 1;

void HexTextCall(Op op, fuzz_tape::Tape &tape) {
  Bytes bytes;
  std::string text;
  int32_t n = 0;
  switch (op) {
    case Op::kBytesToHex: {
      tape.Blob(bytes, 300);
      tape.Number(n);
      const bool null = tape.Byte() & 1;
      // A null pointer with n of 0 is not a refusal, but the outcome is the same: an empty text
      // and a length of 0.
      const bool refused = n < 0 || n > 256 || (null && n > 0) || static_cast<size_t>(n) > bytes.size();
      // Reading n bytes from a shorter vector would be this harness's own overrun, so such input
      // is dropped and not reported.
      if (!null && n >= 0 && static_cast<size_t>(n) > bytes.size()) return;  // more than the caller has
      // Two digits a byte and the terminator: n = 3 gets 7 characters. A refusal gets room for the
      // terminator only, so writing any digit as well would hit the guard.
      Room out(refused ? 1 : 2 * static_cast<size_t>(n) + 1);
      // The length goes in as a count of bytes and comes back as a count of characters, 0 after a
      // refusal.
      int32_t length = n;
      qk::BytesToHex(null ? nullptr : bytes.data(), &length, out.chars());
      out.ExpectGuard("BytesToHex");
      const std::string expected = refused ? std::string() : ReferenceHex(Bytes(bytes.begin(), bytes.begin() + n));
      if (std::string(out.chars()) != expected || length != static_cast<int32_t>(expected.size()))
        Violation("BytesToHex differs from the reference");
      return;
    }
    case Op::kHexToBytes: {
      tape.Text(text, 300);
      tape.Number(n);
      const bool null = tape.Byte() & 1;
      const Text arg(text);
      // Null is refused here whatever n is; a refusal is expected to leave one zero byte and a
      // length of 0.
      const bool refused = n < 0 || n > 260 || null;
      // n counts characters and may exceed the text, so the shorter of the two decides, and the
      // next line rounds down to whole pairs. With n = 5 and "12AB3F", "12AB" is converted and the
      // length becomes 2.
      const size_t chars = refused ? 0 : std::min(static_cast<size_t>(n), arg.bytes.size());
      const Bytes expected = ReferenceBytes(arg.bytes.substr(0, chars - chars % 2));
      Room out(refused ? 1 : static_cast<size_t>(n) / 2 + 1);
      int32_t length = n;
      qk::HexToBytes(null ? nullptr : arg.get(), &length, out.get());
      out.ExpectGuard("HexToBytes");
      // The zero byte after the data is compared too, but the reported length must not count it.
      Bytes withZero = expected;
      withZero.push_back(0);
      if (length != static_cast<int32_t>(expected.size()) || out.first(withZero.size()) != withZero)
        Violation("HexToBytes differs from the reference");
      return;
    }
    case Op::kFormatHex: {
      tape.Blob(bytes, 300);
      tape.Number(n);
      // The cast keeps the comparison signed, so a negative n goes on to the call, where an empty
      // text and a result of 0 are expected. Compared as unsigned it would look huge and be
      // skipped.
      if (n > static_cast<int32_t>(bytes.size())) return;
      Room out(n > 0 ? 2 * static_cast<size_t>(n) + 1 : 1);
      const int32_t written = qk::FormatHex(bytes.data(), out.chars(), n);
      out.ExpectGuard("FormatHex");
      const std::string expected = n > 0 ? ReferenceHex(Bytes(bytes.begin(), bytes.begin() + n)) : std::string();
      if (written != static_cast<int32_t>(expected.size()) || std::string(out.chars()) != expected)
        Violation("FormatHex differs from the reference");
      return;
    }
    case Op::kIsHexText: {
      tape.Text(text, 300);
      const Text arg(text);
      if (qk::IsHexText(arg.get()) != ReferenceIsHex(arg.bytes)) Violation("IsHexText differs from the reference");
      if (qk::IsHexText(nullptr)) Violation("IsHexText(null) is true");
      return;
    }
    case Op::kHexPairValue: {
      tape.Text(text, 300);
      tape.Number(n);
      const Text arg(text);
      const Bytes pairs = ReferenceBytes(arg.bytes);
      // Pairs are numbered from 1, and a number outside the text gives 0. For "0AFF", n = 2 gives
      // 255 while n = 0 and n = 3 give 0.
      const int32_t expected = n >= 1 && static_cast<size_t>(n) <= pairs.size() ? pairs[static_cast<size_t>(n) - 1] : 0;
      if (qk::HexPairValue(arg.get(), n) != expected) Violation("HexPairValue differs from the reference");
      return;
    }
    case Op::kAppendHexByte: {
      tape.Text(text, 64);
      const uint8_t byte = tape.Byte();
      const Text arg(text);
      // Room for the text, two more digits and the terminator, with nothing to spare before the
      // guard.
      Room out(arg.bytes.size() + 3);
      std::memcpy(out.get(), arg.bytes.c_str(), arg.bytes.size() + 1);
      qk::AppendHexByte(out.chars(), byte);
      out.ExpectGuard("AppendHexByte");
      if (std::string(out.chars()) != arg.bytes + ReferenceHex({byte})) Violation("AppendHexByte differs from the reference");
      return;
    }
    case Op::kHexDigitValue: {
      const char c = static_cast<char>(tape.Byte());
      if (qk::HexDigitValue(c) != DigitValue(c)) Violation("HexDigitValue differs from the reference");
      return;
    }
    default: return;
  }
}

// The hex-text ciphers: the first failing check of their table decides,
// else the reference's result in upper-case hex.
void DesHexCall(Op op, fuzz_tape::Tape &tape) {
  std::string data, key;
  tape.Text(data, 200);
  tape.Text(key, 40);
  int32_t mode = 0;
  // Only the two encryption calls take a mode. The MAC calls draw none, so the same input bytes
  // are split differently for them.
  if (op == Op::kDesHex || op == Op::kTripleDesHex) tape.Number(mode);
  const Text dataArg(data), keyArg(key);
  const bool mac = op == Op::kDesMacHex || op == Op::kRetailMacHex;
  const size_t keyChars = op == Op::kDesHex || op == Op::kDesMacHex ? 16 : 32;
  // The entry points get the mode as 16 bits, so the expectation must use the narrowed value as
  // well: 65537 arrives as 1.
  const int16_t mode16 = static_cast<int16_t>(mode);
  const bool cbc = mac || mode16 == qk::kModeCbc;
  const size_t dataBytes = dataArg.bytes.size() / 2;
  int16_t expected = qk::kHexOk;
  // The order of these branches is itself under test, since data with several faults must be
  // answered with the first. Twelve bytes in CBC give kHexNotWholeBlocks, although they are also
  // too short for an initial value and a block.
  if (!ReferenceIsHex(dataArg.bytes) || !ReferenceIsHex(keyArg.bytes)) {
    expected = qk::kHexNotHex;
  } else if (!mac && mode16 != qk::kModeEcb && mode16 != qk::kModeCbc) {
    expected = qk::kHexBadMode;
  } else if (keyArg.bytes.size() != keyChars) {
    expected = qk::kHexBadKeyLength;
  } else if (dataBytes % 8 != 0) {
    expected = qk::kHexNotWholeBlocks;
  } else if (cbc && dataBytes < 16) {
    expected = qk::kHexNoInitialValue;
  }
  // The room the header asks for: ECB the data's length + 1, CBC 15 less,
  // a MAC 17.
  const size_t room = mac ? 17 : cbc ? (dataArg.bytes.size() >= 16 ? dataArg.bytes.size() - 15 : 1) : dataArg.bytes.size() + 1;
  // For CBC, 48 digits are 24 bytes, of which 16 are output: 32 digits and a terminator make 33,
  // which is 48 - 15.
  Room out(room);
  int16_t code = 0;
  switch (op) {
    case Op::kDesHex: code = qk::DesEncryptHex(dataArg.get(), keyArg.get(), mode16, out.chars()); break;
    case Op::kTripleDesHex: code = qk::TripleDesEncryptHex(dataArg.get(), keyArg.get(), mode16, out.chars()); break;
    case Op::kDesMacHex: code = qk::DesMacHex(dataArg.get(), keyArg.get(), out.chars()); break;
    default: code = qk::RetailMacHex(dataArg.get(), keyArg.get(), out.chars()); break;
  }
  out.ExpectGuard("a hex cipher");
  if (code != expected) Violation("a hex cipher answered " + std::to_string(code) + ", its table " + std::to_string(expected));
  if (expected != qk::kHexOk) {
    // A refusal here may not write even a terminator, unlike the byte entry points in CipherCall,
    // which leave a zero byte.
    if (!out.Untouched()) Violation("a hex cipher wrote its output on a refusal");
    return;
  }
  const Bytes bytes = ReferenceBytes(dataArg.bytes), keyBytes = ReferenceBytes(keyArg.bytes);
  // The checks above are what make this valid: whole blocks, a key of the right size, and at least
  // 16 bytes wherever an initial value is taken off.
  const Bytes result = mac ? ReferenceMac(bytes, keyBytes) : cbc ? ReferenceCbc(bytes, keyBytes) : ReferenceEcb(bytes, keyBytes);
  if (std::string(out.chars()) != ReferenceHex(result)) Violation("a hex cipher differs from the reference");
}

// The byte entry points: the selector's low byte names the key's length
// (odd 8, even 16) and the cipher (0 triple DES, else single DES); a
// mismatch or input beyond the limits leaves the single zero byte.
void CipherCall(Op op, fuzz_tape::Tape &tape) {
  Bytes data, key;
  tape.Blob(data, 80);
  tape.Blob(key, 16);
  int32_t length = 0, selector = 0;
  tape.Number(length);
  tape.Number(selector);
  // Bit 0 makes the data pointer null and bit 1 the key pointer. With a null pointer the length
  // checks below are waived, as the call must refuse without reading that argument.
  const uint8_t nulls = tape.Byte();
  if (length >= 0 && static_cast<size_t>(length) > data.size() && !(nulls & 1)) return;  // more than the caller has
  // Only the low byte counts: selector 0x100 has low byte 0 and means triple DES with a 16-byte
  // key.
  const uint8_t low = static_cast<uint8_t>(selector);
  const size_t keyLength = low & 1 ? 8 : 16;
  if (key.size() < keyLength && !(nulls & 2)) return;
  const bool triple = low == 0;
  // Low byte 0 fits with 16 key bytes and an odd one with 8. An even one other than 0, such as 2,
  // asks for single DES with a 16-byte key and is the mismatch that must be refused.
  const bool fits = triple ? keyLength == 16 : keyLength == 8;
  const bool mac = op == Op::kCipherMac;
  bool refused = !fits || length < 0 || length > qk::kCipherMaxDataBytes || (nulls & 3) != 0 || length % 8 != 0 ||
                 (mac && length < 16);
  // A MAC gets 8 bytes and the zero byte, encryption the data's length and the zero byte. Lengths
  // outside 0 to 200 are refused calls here, so one byte is enough.
  const size_t room = mac ? 9 : (length >= 0 && length <= 200 ? static_cast<size_t>(length) + 1 : 1);
  Room out(room);
  const uint8_t *dataPtr = nulls & 1 ? nullptr : data.data();
  const uint8_t *keyPtr = nulls & 2 ? nullptr : key.data();
  const int32_t r = mac ? qk::CipherMac(dataPtr, length, out.get(), keyPtr, selector)
                        : qk::CipherEncrypt(dataPtr, length, out.get(), keyPtr, selector);
  out.ExpectGuard(mac ? "CipherMac" : "CipherEncrypt");
  // Refusals return 0 too, so only the output tells them from a success.
  if (r != 0) Violation("a byte cipher entry point returned other than 0");
  // Encrypting nothing is no refusal but has the same result, the lone zero byte. For a MAC,
  // length 0 is already refused as shorter than 16.
  if (refused || (!mac && length == 0)) {
    if (out.get()[0] != 0) Violation("a refused byte cipher call left more than the zero byte");
    return;
  }
  const Bytes input(data.begin(), data.begin() + length);
  const Bytes k(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(keyLength));
  Bytes expected = mac ? ReferenceMac(input, k) : ReferenceEcb(input, k);
  expected.push_back(0);
  if (out.first(expected.size()) != expected) Violation("a byte cipher entry point differs from the reference");
}

void Md5Call(fuzz_tape::Tape &tape) {
  Bytes data;
  tape.Blob(data, 2000);
  Room out(16);
  // An empty message is passed as a null pointer with length 0 and must still give the MD5 of no
  // bytes.
  qk::Md5Digest(data.empty() ? nullptr : data.data(), static_cast<uint32_t>(data.size()), out.get());
  out.ExpectGuard("Md5Digest");
  uint8_t expected[16];
  MD5(data.data(), data.size(), expected);
  if (out.first(16) != Bytes(expected, expected + 16)) Violation("Md5Digest differs from the reference");
}

// The block functions of des.h: one block encrypted or decrypted under one
// key, or encrypted under two-key triple DES, in place.
void BlockCall(fuzz_tape::Tape &tape) {
  uint8_t key[16] = {}, block[8] = {};  // a recording tape reads them
  tape.Bytes(key, 16);
  tape.Bytes(block, 8);
  const uint8_t which = tape.Byte() % 4;
  uint8_t expected[8];
  std::memcpy(expected, block, 8);
  DES_key_schedule k1, k2;
  Schedule(key, k1);
  Schedule(key + 8, k2);
  DES_cblock in, out;
  // Taken before the call, because the functions under test overwrite block in place.
  std::memcpy(in, block, 8);
  switch (which) {
    case 0:
      qk::DesEncryptBlock(block, key);
      DES_ecb_encrypt(&in, &out, &k1, DES_ENCRYPT);
      break;
    case 1:
      qk::DesDecryptBlock(block, key);
      DES_ecb_encrypt(&in, &out, &k1, DES_DECRYPT);
      break;
    case 2:
      qk::TripleDesEncryptBlock(block, key);
      DES_ecb3_encrypt(&in, &out, &k1, &k2, &k1, DES_ENCRYPT);
      break;
    default: {
      // A schedule run block by block equals the one-block conveniences.
      qk::DesKeySchedule schedule;
      // The direction is fixed when the schedule is made; DesRunBlock takes none, so a schedule
      // made for decryption can only be checked against DES_DECRYPT.
      qk::DesScheduleKeys(&schedule, key, qk::DesDirection::kDecrypt);
      qk::DesRunBlock(schedule, block);
      qk::DesWipeSchedule(&schedule);
      DES_ecb_encrypt(&in, &out, &k1, DES_DECRYPT);
      break;
    }
  }
  if (std::memcmp(block, out, 8) != 0) Violation("a DES block function differs from OpenSSL");
}

// The MACs over bytes: refusals in their order with the MAC untouched,
// else the reference.
void ByteMacCall(fuzz_tape::Tape &tape) {
  Bytes data, key(16);
  tape.Blob(data, 200);
  tape.Bytes(key.data(), 16);
  const bool retail = tape.Byte() & 1;
  // Exactly 8 raw bytes with no terminator, so a trailing zero as CipherMac writes it would hit
  // the guard.
  Room mac(8);
  const int16_t code = retail ? qk::RetailMac(data.data(), data.size(), key.data(), mac.get())
                              : qk::DesMac(data.data(), data.size(), key.data(), mac.get());
  mac.ExpectGuard("a byte MAC");
  // Whole blocks are checked before the minimum length: 12 bytes give kDesNotWholeBlocks, while 0
  // or 8 bytes give kDesNoInitialValue.
  const int16_t expected = data.size() % 8 != 0 ? qk::kDesNotWholeBlocks
                           : data.size() < 16   ? qk::kDesNoInitialValue
                                                : qk::kDesOk;
  if (code != expected) Violation("a byte MAC answered other than its refusal order says");
  if (expected != qk::kDesOk) {
    if (!mac.Untouched()) Violation("a refused byte MAC wrote its MAC");
    return;
  }
  if (mac.first(8) != ReferenceMac(data, retail ? key : Bytes(key.begin(), key.begin() + 8)))
    Violation("a byte MAC differs from the reference");
}

// A message taken in two pieces gives what it gives whole: CBC chaining
// and the MAC's run and finish.
void PiecesCall(fuzz_tape::Tape &tape) {
  Bytes data, key(16);
  tape.Blob(data, 200);
  tape.Bytes(key.data(), 16);
  const bool triple = tape.Byte() & 1;
  const size_t blocks = data.size() / 8;
  // One block is the initial value and at least one must follow it. This also keeps the modulo on
  // the next line from dividing by zero.
  if (blocks < 2) return;
  // The result is the index of the block where the second piece starts, from 1 to blocks - 1. With
  // 4 blocks and a byte of 5 it is 3: blocks 1 and 2 go first, then block 3. A split of 1 makes
  // the first piece empty; the second always has a block.
  const size_t split = 1 + tape.Byte() % (blocks - 1);  // blocks after the initial value in the first piece
  data.resize(blocks * 8);
  qk::DesKeySchedule schedule;
  if (triple) {
    qk::TripleDesScheduleKeys(&schedule, key.data());
  } else {
    qk::DesScheduleKeys(&schedule, key.data(), qk::DesDirection::kEncrypt);
  }
  uint8_t chain[8];
  std::memcpy(chain, data.data(), 8);
  Bytes out(data.size() - 8);
  // chain carries the last cipher block from this call into the next. Both calls must share it, or
  // the second piece would start from the wrong value.
  qk::DesRunCbc(schedule, chain, data.data() + 8, out.data(), split - 1);
  qk::DesRunCbc(schedule, chain, data.data() + 8 * split, out.data() + 8 * (split - 1), blocks - split);
  if (out != ReferenceCbc(data, triple ? key : Bytes(key.begin(), key.begin() + 8)))
    Violation("CBC in two pieces differs from the reference whole");
  // The MAC needs a fresh copy of the initial value, since the CBC calls have moved chain on.
  uint8_t macChain[8];
  std::memcpy(macChain, data.data(), 8);
  qk::DesRunMac(schedule, macChain, data.data() + 8, split - 1);
  qk::DesRunMac(schedule, macChain, data.data() + 8 * split, blocks - split);
  // Runs once, after the last piece; finishing between the pieces would put the closing step into
  // the middle of the chain. The schedule is still needed here, so it is wiped only afterwards.
  qk::DesFinishMac(schedule, macChain);
  qk::DesWipeSchedule(&schedule);
  if (Bytes(macChain, macChain + 8) != ReferenceMac(data, triple ? key : Bytes(key.begin(), key.begin() + 8)))
    Violation("a MAC run in two pieces differs from the reference whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_tape::Tape tape(data, size);
  // The calls share only the tape, so each one's arguments depend on how many bytes the earlier
  // ones drew.
  for (size_t i = 0; i < kMaxCalls && !tape.exhausted(); ++i) {
    const Op op = static_cast<Op>(tape.Byte() % kOpCount);
    switch (op) {
      case Op::kDesHex:
      case Op::kTripleDesHex:
      case Op::kDesMacHex:
      case Op::kRetailMacHex: DesHexCall(op, tape); break;
      case Op::kCipherEncrypt:
      case Op::kCipherMac: CipherCall(op, tape); break;
      case Op::kMd5: Md5Call(tape); break;
      case Op::kBlock: BlockCall(tape); break;
      case Op::kByteMac: ByteMacCall(tape); break;
      case Op::kPieces: PiecesCall(tape); break;
      // Takes the seven hex-text operations. A new operation without a case of its own also lands
      // here, and HexTextCall returns from it without checking anything.
      default: HexTextCall(op, tape); break;
    }
  }
  return 0;
}
