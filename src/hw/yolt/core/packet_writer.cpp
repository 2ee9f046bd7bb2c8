/*
 * Puts register writes into the command buffer as packets and returns the place of the first value
 * there, so that a caller can hand that place on for relocation.
 */
#include "hw/yolt/core/packet_writer.h"

namespace vek::yolt {

uint32_t* PacketWriter::writeBytes(uint32_t first, const void* values, size_t count) {
  const uint32_t index = pm4::SpaceIndexOf(first);
  VEK_ASSERT(index < pm4::kSpaceCount);
  const pm4::RegisterSpace& space = pm4::kRegisterSpaces[index];
  // The run must stay inside one space, since the header names only one and the offset counts from
  // its base.
  VEK_ASSERT(first - space.base + count <= space.count);
  // The count takes in the offset dword as well: three values give 4.
  buffer().put(pm4::Header(space.set, static_cast<uint32_t>(count) + 1));
  buffer().put(first - space.base);
  uint32_t* const place = buffer().position();
  buffer().putBytes(values, count);
  return place;
}

uint32_t* PacketWriter::set(uint32_t first, std::span<const uint32_t> values) {
  for (uint32_t i = 0; i < values.size(); ++i) context_.image(first + i) = values[i];
  return write(first, values);
}

uint32_t* PacketWriter::writeDirect(uint32_t reg, uint32_t value) {
  buffer().put(pm4::RegisterHeader(reg));
  buffer().put(value);
  return buffer().position() - 1;
}

void PacketWriter::relocateOffset(const SurfaceAddressRef& memory, RelocationKind kind, const uint32_t* place,
                                  uint32_t highFlags) {
  buffer().relocatePair(Relocation(memory, kind, Low32(memory.offset), 0, true), place,
                        High32(memory.offset) | highFlags, place + 1);
}

}  // namespace vek::yolt
