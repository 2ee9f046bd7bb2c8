/*
 * Turns command packets into text, one line for each: the header decides how the line begins, and
 * the data dwords follow in hexadecimal. Printing a stream applies the same routine to the packets
 * that PrintPackets cuts from it.
 */
#include "hw/chip/vorn/vorn_packet_printer.h"

#include "hw/chip/stream_printer.h"
#include "hw/chip/vorn/vorn_packets.h"

namespace vek::vorn::pm4 {
namespace {

using vek::pm4::HexText;
using vek::pm4::NamedOpcode;
using vek::pm4::OpcodeText;
using vek::pm4::PrintPackets;

using enum Opcode;

constexpr NamedOpcode<Opcode> kNames[] = {
    {Nop, "NOP"},
    {Blit, "BLIT"},
    {SelectMask, "SELECT_MASK"},
    {Wait, "WAIT"},
    {MemoryWrite, "MEMORY_WRITE"},
    {FillDepthTiles, "FILL_DEPTH_TILES"},
    {IndexBuffer, "INDEX_BUFFER"},
    {Draw, "DRAW"},
    {DrawIndexed, "DRAW_INDEXED"},
    {FillHierarchicalDepth, "FILL_HIERARCHICAL_DEPTH"},
    {FillColorTiles, "FILL_COLOUR_TILES"},
};

}  // namespace

// The span must hold at least the header, which is read unchecked.
std::string PrintPacket(std::span<const uint32_t> packet) {
  const uint32_t header = packet[0];
  std::string line;
  if (TypeOf(header) == PacketType::Registers) {
    line = HexText(WritesOneRegister(header) ? "REGISTER %04X:" : "REGISTERS %04X:", FirstRegisterOf(header));
  } else if (TypeOf(header) != PacketType::Command) {
    // Only the exact value 0x80000000 prints as FILLER; another type-2 header, such as 0x80000001,
    // prints as RESERVED, like type 1.
    line = header == kFiller ? "FILLER" : HexText("RESERVED %08X", header);
  } else {
    const Opcode opcode = OpcodeOf(header);
    line = OpcodeText(kNames, opcode);
  }
  for (uint32_t dword : packet.subspan(1)) line += HexText(" %08X", dword);
  return line;
}

// DataDwordsOf tells the walk how far the next header lies.
std::string PrintStream(std::span<const uint32_t> stream) {
  return PrintPackets(stream, DataDwordsOf, [](std::span<const uint32_t> packet) { return PrintPacket(packet); });
}

}  // namespace vek::vorn::pm4
