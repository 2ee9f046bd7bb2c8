/*
 * The longer packet writers: a register run that also updates the state image, a direct register
 * write and a relocation by offset.
 */
#include "hw/yolt/core/yolt_packet_writer.h"

namespace vek::yolt {

uint32_t* PacketWriter::set(uint32_t first, std::span<const uint32_t> values) {
  // Looked up one at a time, since registers that the image lacks land in its scratch word.
  for (uint32_t i = 0; i < values.size(); ++i) context_.image(first + i) = values[i];
  return write(first, values);
}

uint32_t* PacketWriter::writeDirect(uint32_t reg, uint32_t value) {
  buffer().put(pm4::RegisterHeader(reg));
  buffer().put(value);
  return buffer().position() - 1;
}

void PacketWriter::relocateOffset(const hw::SurfaceAddressRef& memory, RelocationKind kind, const uint32_t* place,
                                  uint32_t highFlags) {
  buffer().relocatePair(hw::Relocation(memory, kind, hw::Low32(memory.offset), 0, true), place,
                        hw::High32(memory.offset) | highFlags, place + 1);
}

}  // namespace vek::yolt
