// A tape of bytes that either feeds values (replay: a fuzz input or a seed)
// or takes them down (record: a session against the virtual token, made into
// a seed). Each field is read or written by the same call, so a recorded
// tape replays to the same values by construction.
//
// Replay never fails: past the end of the tape every byte reads as 0.
#ifndef QK_TESTS_SUPPORT_TAPE_H
#define QK_TESTS_SUPPORT_TAPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz_tape {

class Tape {
 public:
  // Replay of data[0..size); the bytes must outlive the tape.
  Tape(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  // Record onto an empty tape.
  Tape() = default;

  bool recording() const { return data_ == nullptr; }
  bool exhausted() const { return !recording() && cursor_ >= size_; }
  const std::vector<uint8_t> &recorded() const { return out_; }

  void Byte(uint8_t &value) {
    if (recording()) {
      out_.push_back(value);
    } else {
      value = cursor_ < size_ ? data_[cursor_] : 0;
      ++cursor_;
    }
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Byte(b);
    return b;
  }
  void Bytes(uint8_t *p, size_t n) {
    if (recording()) {
      out_.insert(out_.end(), p, p + n);
      return;
    }
    const size_t available = cursor_ < size_ ? size_ - cursor_ : 0;
    const size_t taken = n < available ? n : available;
    if (taken > 0) std::memcpy(p, data_ + cursor_, taken);
    if (n > taken) std::memset(p + taken, 0, n - taken);
    cursor_ += n;
  }
  void Bool(bool &value) {
    uint8_t b = value ? 1 : 0;
    Byte(b);
    value = (b & 1) != 0;
  }
  // Little-endian, all four bytes.
  void Raw32(uint32_t &value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    Bytes(b, 4);
    value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  void Raw16(uint16_t &value) {
    uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    Bytes(b, 2);
    value = static_cast<uint16_t>(b[0] << 8 | b[1]);
  }

  // A 32-bit number, short for the small and the boundary values:
  //   00..EF the value itself, F0 16 bits follow, F1 32 bits follow,
  //   F2 0xFFFF, F3 0x10000, F4 0xFFFFFFFF (-1), F5 0x80000000, F6 0x7FFFFFFF,
  //   F7 65405, F8 65406, F9 65535 - 1, FA 304, FB 128, FC 129, FD 256,
  //   FE 0xFFFE, FF 0x0100 0000.
  void Number(uint32_t &value) {
    static constexpr uint32_t kNamed[] = {0xFFFF,     0x10000, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 65405,
                                          65406,      65534,   304,        128,        129,        256,
                                          0xFFFE,     0x1000000};
    constexpr uint8_t kFirstNamed = 0xF2;
    if (recording()) {
      if (value < 0xF0) {
        uint8_t b = static_cast<uint8_t>(value);
        Byte(b);
        return;
      }
      for (size_t i = 0; i < sizeof kNamed / sizeof kNamed[0]; ++i) {
        if (kNamed[i] == value) {
          uint8_t b = static_cast<uint8_t>(kFirstNamed + i);
          Byte(b);
          return;
        }
      }
      uint8_t tag = value <= 0xFFFF ? 0xF0 : 0xF1;
      Byte(tag);
      if (tag == 0xF0) {
        uint16_t v = static_cast<uint16_t>(value);
        Raw16(v);
      } else {
        Raw32(value);
      }
      return;
    }
    const uint8_t b = Byte();
    if (b < 0xF0) {
      value = b;
    } else if (b == 0xF0) {
      uint16_t v = 0;
      Raw16(v);
      value = v;
    } else if (b == 0xF1) {
      Raw32(value);
    } else {
      value = kNamed[b - kFirstNamed];
    }
  }
  void Number(int32_t &value) {
    uint32_t v = static_cast<uint32_t>(value);
    Number(v);
    value = static_cast<int32_t>(v);
  }
  uint32_t Number() {
    uint32_t v = 0;
    Number(v);
    return v;
  }

  // Up to max bytes: a length byte (or F0 and 16 bits for longer ones), then
  // the bytes.
  void Blob(std::vector<uint8_t> &value, size_t max) {
    uint32_t n = static_cast<uint32_t>(value.size());
    Number(n);
    if (n > max) n = static_cast<uint32_t>(max);
    if (!recording()) value.assign(n, 0);
    Bytes(value.data(), n);
  }
  void Text(std::string &value, size_t max) {
    std::vector<uint8_t> bytes(value.begin(), value.end());
    Blob(bytes, max);
    value.assign(bytes.begin(), bytes.end());
  }

 private:
  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
  size_t cursor_ = 0;
  std::vector<uint8_t> out_;
};

// A fuzz input of two tapes: two bytes (big-endian) give the length of the
// first, the rest is the second.
struct TwoTapes {
  Tape first;
  Tape second;
};
inline TwoTapes SplitInput(const uint8_t *data, size_t size) {
  size_t n = size >= 2 ? static_cast<size_t>(data[0] << 8 | data[1]) : 0;
  const size_t rest = size >= 2 ? size - 2 : 0;
  if (n > rest) n = rest;
  const uint8_t *first = data + (size >= 2 ? 2 : size);
  return {Tape(first, n), Tape(first + n, rest - n)};
}
inline std::vector<uint8_t> JoinTapes(const std::vector<uint8_t> &first, const std::vector<uint8_t> &second) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(first.size() >> 8), static_cast<uint8_t>(first.size())};
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

}  // namespace fuzz_tape

#endif
