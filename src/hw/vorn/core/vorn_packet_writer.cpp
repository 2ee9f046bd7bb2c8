/*
 * Puts a packet's header and then its data dwords on the command buffer, and returns the place of
 * the first data dword, so that a caller can relocate a value by its index from there.
 */
#include "hw/vorn/core/vorn_packet_writer.h"

namespace vek::vorn {

uint32_t* PacketWriter::packet(pm4::Opcode opcode, Dwords data) {
  buffer().put(pm4::Header(opcode, static_cast<uint32_t>(data.size())));
  uint32_t* const values = buffer().position();
  for (uint32_t dword : data) buffer().put(dword);
  return values;
}

uint32_t* PacketWriter::write(uint32_t address, uint32_t value) {
  buffer().put(pm4::RegisterHeader(address));
  buffer().put(value);
  return buffer().position() - 1;
}

uint32_t* PacketWriter::write(uint32_t first, std::span<const uint32_t> values) {
  buffer().put(pm4::RegisterHeader(first, static_cast<uint32_t>(values.size())));
  uint32_t* const place = buffer().position();
  buffer().put(values);
  return place;
}

}  // namespace vek::vorn
