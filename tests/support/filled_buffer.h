// Room for a call's output: n bytes and a guard behind them, all filled with
// kFill before the call, so that afterwards one can tell what the call
// wrote, whether it wrote at all, and whether it wrote past its room.
#ifndef QK_TESTS_SUPPORT_FILLED_BUFFER_H
#define QK_TESTS_SUPPORT_FILLED_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qk_test {

constexpr uint8_t kFill = 0xA5;

class FilledBuffer {
 public:
  static constexpr size_t kGuard = 32;

  explicit FilledBuffer(size_t n) : bytes_(n + kGuard, kFill), n_(n) {}

  uint8_t *get() { return bytes_.data(); }
  char *chars() { return reinterpret_cast<char *>(bytes_.data()); }
  template <typename T>
  T *as() {
    return reinterpret_cast<T *>(bytes_.data());
  }
  // The first sizeof(T) bytes as a T (n must be at least that).
  template <typename T>
  T value() const {
    T v;
    std::memcpy(&v, bytes_.data(), sizeof v);
    return v;
  }
  uint8_t at(size_t i) const { return bytes_[i]; }

  // The first n bytes of the room (at most all of it).
  std::vector<uint8_t> first(size_t n) const { return std::vector<uint8_t>(bytes_.begin(), End(n)); }
  std::string text(size_t n) const { return std::string(bytes_.begin(), End(n)); }

  // Nothing written past the room.
  bool GuardIntact() const { return UntouchedFrom(n_); }
  // Nothing written from byte `from` of the room on, the guard included.
  bool UntouchedFrom(size_t from) const {
    return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(from, n_)), bytes_.end(),
                       [](uint8_t b) { return b == kFill; });
  }
  bool Untouched() const { return UntouchedFrom(0); }

 private:
  std::vector<uint8_t>::const_iterator End(size_t n) const {
    return bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(n, n_));
  }

  std::vector<uint8_t> bytes_;
  size_t n_;
};

}  // namespace qk_test

#endif
