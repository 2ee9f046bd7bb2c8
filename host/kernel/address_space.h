#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace vek::kernel {

/// Hands out ranges of addresses. It moves on through the space instead of reusing what was just freed, so that a
/// stale address stays a stray one for as long as possible.
class AddressSpace {
 public:
  /// `gap` addresses stay unused after every range.
  AddressSpace(uint64_t first, uint64_t end, uint64_t gap) : first_(first), end_(end), gap_(gap), next_(first) {}

  std::optional<uint64_t> take(uint64_t size, uint64_t alignment);
  void give(uint64_t address) { taken_.erase(address); }

 private:
  std::optional<uint64_t> findFrom(uint64_t start, uint64_t size, uint64_t alignment) const;

  uint64_t first_;
  uint64_t end_;
  uint64_t gap_;
  uint64_t next_;
  std::map<uint64_t, uint64_t> taken_;  ///< From the first address of each range to its end.
};

}  // namespace vek::kernel
