#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vek::gpu {

using GpuAddress = uint64_t;
class LinkWatch;

/// The GPU's address space: ranges of GPU addresses, each backed by host memory that the kernel owns. It does not
/// change while a stream runs, so a span stays good until `CommandProcessor::run` returns.
class GpuMemory {
 public:
  /// The range must not overlap another.
  void map(GpuAddress address, std::span<std::byte> host);
  void unmap(GpuAddress address);

  /// The bytes from `address` to the end of its range; empty for a stray address.
  std::span<std::byte> from(GpuAddress address) const;
  /// Null unless all `size` bytes lie in one range.
  std::byte* resolve(GpuAddress address, uint64_t size) const;

  /// The watch of a linked pair's memory, told of every range that is mapped; null for a GPU that is not linked.
  LinkWatch* watch() const { return watch_; }
  void setWatch(LinkWatch* watch) { watch_ = watch; }

 private:
  struct Range {
    GpuAddress address;
    /// Without bytes once unmapped: it reaches nothing, and so looking up an address needs no other test.
    std::span<std::byte> host;

    bool isFreed() const { return host.data() == nullptr; }
  };

  /// In the order of their addresses, in one block: every draw looks up several addresses, and the ranges change only
  /// while no stream runs. An unmapped range stays until they are half of the block, so that a board that frees its
  /// allocations one by one does not move the rest every time.
  std::vector<Range> ranges_;
  size_t freedCount_ = 0;
  LinkWatch* watch_ = nullptr;
};

}  // namespace vek::gpu
