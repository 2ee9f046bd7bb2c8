/*
 * Searches first-fit from a cursor that sits behind the last range handed out, and once more from
 * the bottom when nothing fits above it.
 */
#include "kernel/address_space.h"

#include <algorithm>

#include "base/bits.h"

namespace vek::kernel {

std::optional<uint64_t> AddressSpace::take(uint64_t size, uint64_t alignment) {
  if (size == 0 || size > end_ - first_) return std::nullopt;
  size += gap_;
  auto address = findFrom(next_, size, alignment);
  if (!address) address = findFrom(first_, size, alignment);
  if (address) next_ = taken_[*address] = *address + size;
  return address;
}

std::optional<uint64_t> AddressSpace::findFrom(uint64_t start, uint64_t size, uint64_t alignment) const {
  uint64_t candidate = AlignUp(start, alignment);
  // Ranges are sorted, so the first that starts at or past the candidate's end proves the hole big
  // enough.
  for (auto range = taken_.lower_bound(start); range != taken_.end() && range->first < candidate + size; ++range)
    candidate = std::max(candidate, AlignUp(range->second, alignment));
  if (candidate + size > end_) return std::nullopt;
  return candidate;
}

}  // namespace vek::kernel
