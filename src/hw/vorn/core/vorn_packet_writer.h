#pragma once

#include <bit>
#include <initializer_list>
#include <span>

#include "hw/chip/relocation.h"
#include "hw/chip/vorn/vorn_packets.h"
#include "hw/command_buffer.h"
#include "hw/packet_values.h"
#include "hw/surface_description.h"
#include "hw/vorn/core/vorn_layer_context.h"

namespace vek::vorn {

/// A packet group on a context's command buffer: what it writes goes into one submission. The functions that write
/// a value return where it lies, for the relocations.
class PacketWriter : public hw::PacketGroup {
 public:
  using Dwords = std::initializer_list<uint32_t>;

  explicit PacketWriter(LayerContext& context) : hw::PacketGroup(attachedBuffer(context)), context_(context) {}

  /// Hands the buffer on first when this much would not fit.
  void reserve(size_t dwords, size_t relocations = 0) { buffer().reserve(dwords, relocations); }

  uint32_t* packet(pm4::Opcode opcode, Dwords data);
  /// One register.
  uint32_t* write(uint32_t address, uint32_t value);
  /// A run of registers from `first`.
  uint32_t* write(uint32_t first, std::span<const uint32_t> values);
  uint32_t* write(uint32_t first, Dwords values) { return write(first, std::span(values.begin(), values.size())); }
  /// One register that keeps its value in the state image.
  uint32_t* set(uint32_t address, uint32_t value) { return write(address, context_.image(address) = value); }

  /// The next `dwords` run only on the GPUs of the context's mask, or of `gpuMask`.
  void select(uint32_t dwords) { select(context_.selectMask, dwords); }
  void select(uint32_t gpuMask, uint32_t dwords) { packet(pm4::Opcode::SelectMask, {pm4::Select(gpuMask, dwords)}); }
  /// A one-register write under the context's mask.
  uint32_t* writeSelected(uint32_t address, uint32_t value) {
    select(2);
    return write(address, value);
  }

  void relocate(const RelocationEntry& entry, const uint32_t* place) { buffer().relocate(entry, place); }

  LayerContext& context() const { return context_; }

 private:
  static hw::CommandBuffer& attachedBuffer(LayerContext& context) {
    VEK_ASSERT(context.commandBuffer != nullptr);
    return *context.commandBuffer;
  }

  LayerContext& context_;
};

}  // namespace vek::vorn
