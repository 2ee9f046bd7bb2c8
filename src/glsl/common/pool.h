#pragma once

#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::glsl {

/// Memory that is given back in one piece. No destructor runs, so whatever lives here must keep all that it owns here
/// too. Shader text decides how much is asked for: past a generous budget the pool throws `std::bad_alloc`.
class PoolAllocator final : public std::pmr::memory_resource {
 public:
  template <class T, class... Args>
  T* make(Args&&... args) {
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  template <class T>
  std::span<T> makeArray(size_t count) {
    T* items = static_cast<T*>(allocate(count * sizeof(T), alignof(T)));
    std::uninitialized_value_construct_n(items, count);
    return {items, count};
  }

  /// The copy is followed by a terminator.
  std::string_view copy(std::string_view text) {
    char* characters = makeArray<char>(text.size() + 1).data();
    return {characters, text.copy(characters, text.size())};
  }

 private:
  static constexpr size_t kPageBytes = 8192;
  static constexpr size_t kBudget = size_t{128} << 20;

  void* do_allocate(size_t bytes, size_t alignment) override {
    if (bytes > kBudget - used_) throw std::bad_alloc();
    used_ += bytes;
    return pages_.allocate(bytes, alignment);
  }
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  std::pmr::monotonic_buffer_resource pages_{kPageBytes};
  size_t used_ = 0;
};

template <class T>
using PoolVector = std::pmr::vector<T>;

}  // namespace vek::glsl
