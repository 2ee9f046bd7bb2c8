/*
 * Keeps a sorted table of GPU address ranges and turns an address into host memory by binary
 * search. Unmapping empties an entry in place, and a later mapping at the same address fills it
 * again. A linked GPU's watch hears of both changes.
 */
#include "gpu/gpu_memory.h"

#include <algorithm>
#include <iterator>

#include "base/assert.h"
#include "gpu/link_watch.h"

namespace vek::gpu {

void GpuMemory::map(GpuAddress address, std::span<std::byte> host) {
  VEK_ASSERT(from(address).empty());
  const auto after = std::ranges::upper_bound(ranges_, address, {}, &Range::address);
  // Without this reuse, a second entry would sit behind the emptied one, and `unmap`, which takes
  // the first entry at an address, would miss it.
  if (after != ranges_.begin() && std::prev(after)->address == address && std::prev(after)->isFreed()) {
    std::prev(after)->host = host;
    --freedCount_;
  } else {
    ranges_.insert(after, {address, host});
  }
  if (watch_) watch_->add(host);
}

void GpuMemory::unmap(GpuAddress address) {
  const auto found = std::ranges::lower_bound(ranges_, address, {}, &Range::address);
  if (found == ranges_.end() || found->address != address || found->isFreed()) return;
  if (watch_) watch_->remove(found->host.data());
  found->host = {};
  if (++freedCount_ > ranges_.size() / 2) {
    std::erase_if(ranges_, [](const Range& range) { return range.isFreed(); });
    freedCount_ = 0;
  }
}

std::span<std::byte> GpuMemory::from(GpuAddress address) const {
  auto range = std::ranges::upper_bound(ranges_, address, {}, &Range::address);
  if (range == ranges_.begin()) return {};
  --range;
  const uint64_t offset = address - range->address;
  return offset < range->host.size() ? range->host.subspan(offset) : std::span<std::byte>();
}

std::byte* GpuMemory::resolve(GpuAddress address, uint64_t size) const {
  const std::span<std::byte> rest = from(address);
  // Comparing with the bytes left avoids a sum of address and size that could wrap.
  return size <= rest.size() ? rest.data() : nullptr;
}

}  // namespace vek::gpu
