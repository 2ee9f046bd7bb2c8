#include "hw/chip/vorn/packet_printer.h"

#include <algorithm>
#include <cstdio>

#include "hw/chip/vorn/packets.h"

namespace vek::vorn::pm4 {
namespace {

using enum Opcode;

struct NamedOpcode {
  Opcode opcode;
  const char* name;
};

constexpr NamedOpcode kNames[] = {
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
    {FillColourTiles, "FILL_COLOUR_TILES"},
};

std::string Hex(const char* format, uint32_t value) {
  char text[24];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string PrintPacket(std::span<const uint32_t> packet) {
  const uint32_t header = packet[0];
  std::string line;
  if (TypeOf(header) == PacketType::Registers) {
    line = Hex(WritesOneRegister(header) ? "REGISTER %04X:" : "REGISTERS %04X:", FirstRegisterOf(header));
  } else if (TypeOf(header) != PacketType::Command) {
    line = header == kFiller ? "FILLER" : Hex("RESERVED %08X", header);
  } else {
    const Opcode opcode = OpcodeOf(header);
    const auto named = std::ranges::find(kNames, opcode, &NamedOpcode::opcode);
    line = named != std::end(kNames) ? named->name : Hex("OPCODE_%02X", static_cast<uint32_t>(opcode));
  }
  for (uint32_t dword : packet.subspan(1)) line += Hex(" %08X", dword);
  return line;
}

std::string PrintStream(std::span<const uint32_t> stream) {
  std::string text;
  for (size_t position = 0; position < stream.size();) {
    const size_t length = std::min<size_t>(1 + DataDwordsOf(stream[position]), stream.size() - position);
    text += Hex("%5u  ", static_cast<uint32_t>(position)) + PrintPacket(stream.subspan(position, length)) + '\n';
    position += length;
  }
  return text;
}

}  // namespace vek::vorn::pm4
