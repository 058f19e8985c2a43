// How a seam of the host build holds its binding: the host's own table of
// functions, or one that a test has put in its place. The Win32 bindings
// have no such switch; each returns its one table.
#ifndef QK_PLATFORM_BINDING_H
#define QK_PLATFORM_BINDING_H

#include <atomic>

namespace qk {

template <typename Library>
class HostBinding {
 public:
  // Constant-initialised, so that a binding is ready before any code that
  // runs at program start (the host library's attach) asks for it.
  constexpr explicit HostBinding(const Library &host) : host_(&host) {}

  const Library &get() const {
    const Library *replacement = replacement_.load(std::memory_order_acquire);
    return replacement != nullptr ? *replacement : *host_;
  }

  // Null puts the host's own table back.
  void Replace(const Library *replacement) { replacement_.store(replacement, std::memory_order_release); }

 private:
  const Library *host_;
  std::atomic<const Library *> replacement_{nullptr};
};

}  // namespace qk

#endif
