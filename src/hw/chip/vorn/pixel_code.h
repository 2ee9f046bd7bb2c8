#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "hw/chip/vorn/vertex_code.h"

/// The code section of a Vorn pixel program, as the pixel compilers write it and the hardware layer reads it: a head,
/// then one record per instruction in program order. The compilers place the operand, swizzle, modifier and opcode
/// fields into the instruction words; the layer groups the instructions into nodes, checks the unit's limits and
/// builds the register images.
namespace vek::vorn {

/// `AluPredicate` is an ALU instruction that also writes the predicate.
enum class PixelInstructionKind : uint32_t { Texture = 2, Alu = 3, AluPredicate = 4, Flow = 5 };

namespace pixel_instruction_flags {
inline constexpr uint32_t kOpensLevel = 1u << 0;    ///< A texture instruction that reads an ALU result.
inline constexpr uint32_t kWritesOutput = 1u << 1;  ///< An ALU instruction that writes a colour output.
inline constexpr uint32_t kWritesOutputB = 1u << 2;
inline constexpr uint32_t kWritesDepth = 1u << 3;
}  // namespace pixel_instruction_flags

/// Base class: words 0-3 (texture: word 0); extended class: word 4 too; unified class: all six.
struct PixelInstruction {
  PixelInstructionKind kind = PixelInstructionKind::Alu;
  uint32_t flags = 0;
  std::array<uint32_t, 6> words{};
};

struct PixelProgramHead {
  uint32_t instructionCount = 0;
  uint32_t inputs = 0;
  uint32_t temporaries = 0;
  uint32_t secondRegisters = 0;
  /// Bit 4 and bits 5-7 of the input-count word.
  uint32_t inputControl = 0;
  /// The output-control word; the unified class's six encoder words follow it.
  uint32_t outputControl = 0;
  std::array<uint32_t, 5> unifiedWords{};
  uint32_t extension = 0;  ///< Of the extended class, before the layer adds the node fields.
  std::array<uint32_t, 16> inputWords{};
};

/// What the pixel compilers keep of a program besides its code: the inputs, and the figures that the driver reports
/// and checks. The declarations have the twelve-byte form of the vertex programs'.
struct PixelStoredProgram {
  yolt::RecordList<vertex::Declaration, 64> inputs;
  yolt::RecordList<vertex::Declaration, 48> declarations;
  /// Bit n: input n is read with the swizzle xyww, for a projected texture coordinate.
  uint32_t projectedInputs = 0;
  /// Bit u: unit u is sampled with a coordinate that the program computes.
  uint32_t computedCoordinateUnits = 0;
  uint32_t sampledUnits = 0;
  bool killsPixels = false;
  bool writesDepth = false;
  uint32_t colorOutputs = 0;  ///< Bit n: colour output n is written.
  uint32_t aluInstructions = 0;
  uint32_t textureInstructions = 0;
  /// Texture phases: runs of texture instructions that follow ALU instructions, the first one included.
  uint32_t phases = 0;
  uint32_t temporaries = 0;
  /// The constant registers that the program reads, its own literals among them.
  uint32_t constants = 0;
};

/// A section's head and its instructions, or nothing when it is too short for what its head says.
struct PixelProgramSection {
  PixelProgramHead head;
  std::span<const std::byte> instructions;

  PixelInstruction instruction(size_t i) const {
    PixelInstruction record;
    std::memcpy(&record, instructions.data() + i * sizeof record, sizeof record);
    return record;
  }

  static std::optional<PixelProgramSection> Read(std::span<const std::byte> bytes) {
    PixelProgramSection section;
    if (bytes.size() < sizeof section.head) return std::nullopt;
    std::memcpy(&section.head, bytes.data(), sizeof section.head);
    const size_t needed = size_t{section.head.instructionCount} * sizeof(PixelInstruction);
    if (section.head.instructionCount > 4096 || bytes.size() - sizeof section.head < needed) return std::nullopt;
    section.instructions = bytes.subspan(sizeof section.head, needed);
    return section;
  }
};

}  // namespace vek::vorn
