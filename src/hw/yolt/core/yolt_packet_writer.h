#pragma once

#include <bit>
#include <initializer_list>
#include <span>

#include "hw/chip/packets.h"
#include "hw/command_buffer.h"
#include "hw/marked_block.h"
#include "hw/packet_values.h"
#include "hw/yolt/core/yolt_layer_context.h"

namespace vek::yolt {

/// A packet group on a context's command buffer. The functions that write a packet return where its values lie, for
/// the relocations.
class PacketWriter : public hw::PacketGroup {
 public:
  using Dwords = std::initializer_list<uint32_t>;

  explicit PacketWriter(LayerContext& context) : hw::PacketGroup(attachedBuffer(context)), context_(context) {}

  uint32_t* packet(pm4::Opcode opcode, Dwords data) {
    buffer().put(pm4::Header(opcode, static_cast<uint32_t>(data.size())));
    uint32_t* const values = buffer().position();
    for (uint32_t dword : data) buffer().put(dword);
    return values;
  }

  /// Writes registers that the state image does not keep.
  uint32_t* write(uint32_t first, std::span<const uint32_t> values) {
    return writeBytes(first, values.data(), values.size());
  }
  uint32_t* write(uint32_t first, Dwords values) { return writeBytes(first, values.begin(), values.size()); }
  uint32_t* write(uint32_t reg, uint32_t value) { return writeBytes(reg, &value, 1); }
  /// Inline, so that a register and a count known where it is called cost neither a search nor a copy call.
  uint32_t* writeBytes(uint32_t first, const void* values, size_t count) {
    const uint32_t index = pm4::SpaceIndexOf(first);
    VEK_ASSERT(index < pm4::kSpaceCount);
    const pm4::RegisterSpace& space = pm4::kRegisterSpaces[index];
    VEK_ASSERT(first - space.base + count <= space.count);
    buffer().put(pm4::Header(space.set, static_cast<uint32_t>(count) + 1));
    buffer().put(first - space.base);
    uint32_t* const place = buffer().position();
    buffer().putBytes(values, count);
    return place;
  }

  /// Writes registers and keeps their values in the state image.
  uint32_t* set(uint32_t first, std::span<const uint32_t> values);
  uint32_t* set(uint32_t first, Dwords values) { return set(first, std::span(values.begin(), values.size())); }
  uint32_t* set(uint32_t reg, uint32_t value) { return write(reg, context_.image(reg) = value); }

  /// Changes one field of a register of the state image.
  template <class Field, class Value>
  void setField(uint32_t reg, Value value) {
    uint32_t word = context_.image(reg);
    Field::set(word, value);
    set(reg, word);
  }

  /// For the registers that lie in no space, and those that must not be shadowed.
  uint32_t* writeDirect(uint32_t reg, uint32_t value);

  void predicate(uint32_t dwords) { predicate(context_.deviceMask, dwords); }
  void predicate(uint32_t gpuMask, uint32_t dwords) {
    packet(pm4::Opcode::PredExec, {pm4::Predicate(gpuMask, dwords)});
  }
  void event(pm4::Event which) { packet(pm4::Opcode::EventWrite, {static_cast<uint32_t>(which)}); }
  void waitUntilIdle() { write(reg::kWaitUntil, reg::kWaitUntilIdle); }

  /// Records a 64-bit address that lies at `place` and the dword after it.
  void relocateAddress(const RelocationEntry& entry, const uint32_t* place) {
    buffer().relocatePair(entry, place, place[1], place + 1);
  }
  /// The same for the synchronisation packets, whose entries give the offset instead of the address.
  void relocateOffset(const hw::SurfaceAddressRef& memory, RelocationKind kind, const uint32_t* place,
                      uint32_t highFlags = 0);

 private:
  static hw::CommandBuffer& attachedBuffer(LayerContext& context) {
    VEK_ASSERT(context.commandBuffer != nullptr);
    return *context.commandBuffer;
  }

  LayerContext& context_;
};

}  // namespace vek::yolt
