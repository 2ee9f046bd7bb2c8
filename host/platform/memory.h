#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace vek::platform {

inline constexpr size_t kPageSize = 4096;

enum class PageAccess { ReadWrite, ReadExecute, ReadWriteExecute };

/// Zeroed pages of their own, which take memory only as they are touched.
class Pages {
 public:
  Pages() = default;
  /// Empty when the system refuses.
  explicit Pages(size_t size, PageAccess access = PageAccess::ReadWrite);
  Pages(Pages&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
  Pages& operator=(Pages&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  ~Pages();

  bool protect(PageAccess access);
  /// Makes every page present and writable at once, so that the first write to each takes no page fault; its contents
  /// stay as they are, even while other threads write them. False where the system cannot: the pages are then made
  /// present one by one as they are first touched.
  bool populate();

  std::byte* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  std::span<std::byte> bytes() const { return bytes_; }
  explicit operator bool() const { return !bytes_.empty(); }

 private:
  std::span<std::byte> bytes_;
};

struct SystemMemory {
  uint64_t totalPhysical = 0;
  uint64_t availablePhysical = 0;
  uint64_t totalVirtual = 0;
  uint64_t availableVirtual = 0;
};

std::optional<SystemMemory> QuerySystemMemory();

}  // namespace vek::platform
