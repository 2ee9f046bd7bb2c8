/*
 * Hands out ranges from a map of the free ones, splitting them on `allocate` and merging them with
 * their neighbours on `free`.
 */
#include "device/memory/range_arena.h"

#include <algorithm>

namespace vek::device {

RangeArena::RangeArena(uint32_t capacity) : free_{{0, capacity}}, freeBytes_(capacity), largestHint_(capacity) {}

std::optional<uint32_t> RangeArena::allocate(uint32_t size) {
  if (size == 0 || size > freeBytes_ || size > largestFree()) return std::nullopt;

  const auto fits = [size](const auto& range) { return range.second >= size; };
  // Searches from the rover to the end, then from the start. The check against `largestFree` has
  // shown that some range fits.
  auto range = std::find_if(free_.lower_bound(rover_), free_.end(), fits);
  if (range == free_.end()) range = std::find_if(free_.begin(), free_.end(), fits);

  auto node = free_.extract(range);
  const uint32_t offset = node.key();
  // Other ranges may be smaller, so the maximum is unknown until `largestFree` scans again.
  if (node.mapped() == largestHint_) largestHint_.reset();
  node.key() += size;
  node.mapped() -= size;
  if (node.mapped() != 0) free_.insert(std::move(node));
  freeBytes_ -= size;
  rover_ = offset + size;
  return offset;
}

// With 0 to 16 and 32 to 48 free, freeing 16 bytes at 16 leaves one range of 48.
void RangeArena::free(uint32_t offset, uint32_t size) {
  freeBytes_ += size;
  auto next = free_.lower_bound(offset);
  if (next != free_.end() && next->first == offset + size) {
    size += next->second;
    next = free_.erase(next);
  }
  const auto previous = next == free_.begin() ? free_.end() : std::prev(next);
  if (previous != free_.end() && previous->first + previous->second == offset) {
    size = previous->second += size;
  } else {
    free_.emplace_hint(next, offset, size);
  }
  if (largestHint_) largestHint_ = std::max(*largestHint_, size);
}

uint32_t RangeArena::largestFree() {
  if (!largestHint_) {
    largestHint_ = 0;
    for (const auto& [offset, size] : free_) largestHint_ = std::max(*largestHint_, size);
  }
  return *largestHint_;
}

}  // namespace vek::device
