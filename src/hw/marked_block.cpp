/*
 * Opens a marker NOP on construction and fills in its length on destruction; the block's packets
 * go in between.
 */
#include "hw/marked_block.h"

namespace vek::hw {

MarkedBlock::MarkedBlock(PacketGroup& out, pm4::PatchMarker tag, uint32_t gpuIndex, std::span<const std::byte> stash)
    : buffer_(out.buffer()), header_(buffer_.position()), skipped_(gpuIndex != 0) {
  const auto stashDwords = static_cast<uint32_t>(stash.size() / 4);
  for (uint32_t dword : {pm4::Header(pm4::Opcode::Nop, 3 + stashDwords), ToUnderlying(tag), 0u, gpuIndex})
    buffer_.put(dword);
  buffer_.putBytes(stash.data(), stashDwords);
}

MarkedBlock::~MarkedBlock() {
  const auto length = static_cast<uint32_t>(buffer_.position() - header_);
  header_[2] = length;
  // Without a stash, 5 dwords of packets make `length` 9: the NOP's payload grows from 3 to 8 and
  // covers them.
  if (skipped_) header_[0] = pm4::Header(pm4::Opcode::Nop, length - 1);
}

}  // namespace vek::hw
