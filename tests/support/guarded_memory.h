// Memory that ends right before a page the process may not touch, so that
// a read or write one byte past its end faults at once: VirtualAlloc and
// PAGE_NOACCESS on Windows, mmap and PROT_NONE elsewhere.
#ifndef QK_TESTS_SUPPORT_GUARDED_MEMORY_H
#define QK_TESTS_SUPPORT_GUARDED_MEMORY_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class GuardedMemory {
 public:
  // size writable bytes, then the guard page.
  explicit GuardedMemory(size_t size) : size_(size) {
    const size_t page = PageSize();
    const size_t pages = (size + page - 1) / page + 1;
    length_ = pages * page;
#if defined(_WIN32)
    base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, length_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    VirtualProtect(base_ + length_ - page, page, PAGE_NOACCESS, &old);
#else
    void *p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    if (base_ != nullptr) mprotect(base_ + length_ - page, page, PROT_NONE);
#endif
    std::memset(data(), 0, size_);
  }
  ~GuardedMemory() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, length_);
#endif
  }
  GuardedMemory(const GuardedMemory &) = delete;
  GuardedMemory &operator=(const GuardedMemory &) = delete;

  bool ok() const { return base_ != nullptr; }
  uint8_t *data() { return base_ + length_ - PageSize() - size_; }
  size_t size() const { return size_; }

 private:
  static size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
  }
  uint8_t *base_ = nullptr;
  size_t size_;
  size_t length_ = 0;
};

// A text of length characters (fill) that ends at the guard page: with its
// zero byte as the last byte before the page, or, unterminated, with none
// at all, so that only a reader that stops on its own stays clear of it.
class GuardedText {
 public:
  GuardedText(size_t length, char fill, bool terminated) : memory_(length + (terminated ? 1 : 0)) {
    std::memset(memory_.data(), fill, length);
    if (terminated) memory_.data()[length] = 0;
  }
  // The characters of text, the same way.
  GuardedText(const std::string &text, bool terminated) : memory_(text.size() + (terminated ? 1 : 0)) {
    std::memcpy(memory_.data(), text.data(), text.size());
    if (terminated) memory_.data()[text.size()] = 0;
  }
  const char *get() { return reinterpret_cast<const char *>(memory_.data()); }

 private:
  GuardedMemory memory_;
};

#endif
