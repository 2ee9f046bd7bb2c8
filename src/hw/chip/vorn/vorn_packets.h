#pragma once

#include <cstdint>

#include "base/bits.h"
#include "hw/chip/vorn/vorn_registers.h"

/// The packets that a Vorn command processor executes. Type-0 packets write registers, type-3 packets are commands.
/// The opcodes are the Vorn generation's own: the same number means something else on Yolt.
namespace vek::vorn::pm4 {

enum class Opcode : uint8_t {
  Nop = 0x10,
  Blit = 0x1B,         ///< A 2D copy: source x, y; destination x, y; width, height, 16 bits each.
  SelectMask = 0x20,   ///< The next n dwords run only on the GPUs of the mask.
  Wait = 0x22,         ///< Waits for a scratch register to reach a value.
  MemoryWrite = 0x23,  ///< Writes a value to an address.
  FillDepthTiles = 0x32,
  IndexBuffer = 0x33,
  Draw = 0x34,
  DrawIndexed = 0x36,
  FillHierarchicalDepth = 0x37,
  FillColorTiles = 0x38,
};

enum class PacketType : uint32_t { Registers = 0, Reserved = 1, Filler = 2, Command = 3 };

inline constexpr uint32_t kFiller = 0x80000000;
inline constexpr uint32_t kMaxDataDwords = 0x4000;
/// In a type-0 header: every value goes to the first register.
inline constexpr uint32_t kOneRegister = 0x8000;

/// The header of a write of `count` registers from the byte address `first`, or of `count` values to that one
/// register.
constexpr uint32_t RegisterHeader(uint32_t first, uint32_t count = 1, bool oneRegister = false) {
  return ((count - 1) & 0x3FFF) << 16 | (oneRegister ? kOneRegister : 0) | (reg::DwordIndex(first) & 0x1FFF);
}

/// The header of a command that `dataDwords` (at least one) follow.
constexpr uint32_t Header(Opcode opcode, uint32_t dataDwords) {
  return 0xC0000000 | ((dataDwords - 1) & 0x3FFF) << 16 | static_cast<uint32_t>(opcode) << 8;
}

constexpr PacketType TypeOf(uint32_t header) { return static_cast<PacketType>(header >> 30); }
constexpr Opcode OpcodeOf(uint32_t header) { return static_cast<Opcode>(header >> 8 & 0xFF); }
/// The byte address of a type-0 packet's first register.
constexpr uint32_t FirstRegisterOf(uint32_t header) { return reg::ByteAddress(header & 0x1FFF); }
constexpr bool WritesOneRegister(uint32_t header) { return (header & kOneRegister) != 0; }
/// The byte address that value `i` of a type-0 packet goes to.
constexpr uint32_t RegisterOfValue(uint32_t header, uint32_t i) {
  return FirstRegisterOf(header) + (WritesOneRegister(header) ? 0 : 4 * i);
}

/// How many dwords follow a header of any type.
constexpr uint32_t DataDwordsOf(uint32_t header) {
  const PacketType type = TypeOf(header);
  if (type == PacketType::Reserved || type == PacketType::Filler) return 0;
  return (header >> 16 & 0x3FFF) + 1;
}

/// The data dword of `SelectMask`.
constexpr uint32_t Select(uint32_t gpuMask, uint32_t dwords) { return gpuMask << 24 | (dwords & 0xFFFFFF); }
constexpr uint32_t SelectedGpus(uint32_t data) { return data >> 24; }
constexpr uint32_t SelectedDwords(uint32_t data) { return data & 0xFFFFFF; }

/// The data dword of `Draw` and `DrawIndexed`. An indexed draw takes its indices from the `IndexBuffer` packet that
/// follows it.
namespace draw_word {
using Primitive = BitField<0, 4>;  ///< The chip's primitive code.
using Indexed = BitField<4, 1, bool>;
using Automatic = BitField<5, 1, bool>;  ///< The vertices count from 0.
using WideIndices = BitField<11, 1, bool>;
using Count = BitField<16, 16>;
}  // namespace draw_word

/// The chip's primitive codes.
enum class PrimitiveCode : uint8_t {
  Points = 1,
  Lines = 2,
  LineStrip = 3,
  Triangles = 4,
  TriangleFan = 5,
  TriangleStrip = 6,
  FlaggedTriangles = 7,
  LineLoop = 12,
  Quads = 13,
  QuadStrip = 14,
  Polygon = 15,
};

/// The first data dword of `IndexBuffer`: bits 16-18 carry the address's bits 2-4.
inline constexpr uint32_t kIndexBufferControl = 0x80000810;
using IndexAddressLowBits = BitField<16, 3>;

/// The values of `reg::kCopyRegisterControl`: copy the register to memory, or memory to a register.
inline constexpr uint32_t kCopyRegisterToMemory = 0x84000004;
inline constexpr uint32_t kCopyScratchToMemory = 0x88000004;

}  // namespace vek::vorn::pm4
