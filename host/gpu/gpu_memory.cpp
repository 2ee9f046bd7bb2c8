#include "gpu/gpu_memory.h"

#include "base/assert.h"
#include "gpu/link_watch.h"

namespace vek::gpu {

void GpuMemory::map(GpuAddress address, std::span<std::byte> host) {
  VEK_ASSERT(from(address).empty());
  ranges_.emplace(address, host);
  if (watch_) watch_->add(host);
}

void GpuMemory::unmap(GpuAddress address) {
  const auto found = ranges_.find(address);
  if (found == ranges_.end()) return;
  if (watch_) watch_->remove(found->second.data());
  ranges_.erase(found);
}

std::span<std::byte> GpuMemory::from(GpuAddress address) const {
  auto range = ranges_.upper_bound(address);
  if (range == ranges_.begin()) return {};
  --range;
  const uint64_t offset = address - range->first;
  return offset < range->second.size() ? range->second.subspan(offset) : std::span<std::byte>();
}

std::byte* GpuMemory::resolve(GpuAddress address, uint64_t size) const {
  const std::span<std::byte> rest = from(address);
  return size <= rest.size() ? rest.data() : nullptr;
}

}  // namespace vek::gpu
