#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hw/chip/packets.h"
#include "hw/command_buffer.h"

namespace vek::hw {

/// A block of packets behind a `PatchMarker`, for one GPU of a linked set. All but the first GPU's block are wrapped
/// in the marker's NOP until the stream is patched for another GPU. The NOP is the same on both generations.
class MarkedBlock {
 public:
  /// `stash` is what the patcher needs to compute the block's values again.
  MarkedBlock(PacketGroup& out, pm4::PatchMarker tag, uint32_t gpuIndex, std::span<const std::byte> stash = {});
  MarkedBlock(const MarkedBlock&) = delete;
  MarkedBlock& operator=(const MarkedBlock&) = delete;
  ~MarkedBlock();

 private:
  CommandBuffer& buffer_;
  uint32_t* header_;
  bool skipped_;
};

}  // namespace vek::hw
