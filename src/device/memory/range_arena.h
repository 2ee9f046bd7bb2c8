#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace vek::device {

/// A first-fit allocator of byte ranges, whose search goes on from where it last stopped.
class RangeArena {
 public:
  explicit RangeArena(uint32_t capacity);

  /// Returns the offset.
  std::optional<uint32_t> allocate(uint32_t size);
  void free(uint32_t offset, uint32_t size);

  uint32_t largestFree();

 private:
  std::map<uint32_t, uint32_t> free_;  ///< Sizes by offset; no two touch.
  uint32_t freeBytes_;
  uint32_t rover_ = 0;
  std::optional<uint32_t> largestHint_;
};

}  // namespace vek::device
