// The layout of a vertex that the processor has computed, which a binary's pass-through program reads: each output
// register of the vertex program has a slot code, the processor lays the outputs that a program writes out in the
// order of their codes, and the pass-through program's input i + 1 is the i-th of them.
#pragma once

#include <cstdint>
#include <optional>

#include "il/operand.h"

namespace vek::shader {

/// The texture units that a vertex program may sample when the processor runs it.
inline constexpr uint32_t kProcessorTextureUnits = 4;

/// Registers `firstNumber` on of `type` take the slot codes from `slot` on.
struct ProcessedOutputSlots {
  il::RegisterType type;
  uint32_t slot;
  uint32_t firstNumber;
  uint32_t count;
};

/// Position 0; front primary, front secondary, back primary, back secondary colour 2 to 5; texture sets and the
/// generic outputs 0 to 7 (by whichever of their three names) 6 to 13; fog 14; point size 15; generic outputs 8 to 10
/// from 16 on.
inline constexpr ProcessedOutputSlots kProcessedOutputSlots[] = {
    {il::RegisterType::Pos, 0, 0, 1},      {il::RegisterType::PriColor, 2, 0, 1}, {il::RegisterType::SecColor, 3, 0, 1},
    {il::RegisterType::PriColor, 4, 1, 1}, {il::RegisterType::SecColor, 5, 1, 1}, {il::RegisterType::TexCoord, 6, 0, 8},
    {il::RegisterType::Output, 6, 0, 8},   {il::RegisterType::VOutput, 6, 0, 8},  {il::RegisterType::Interp, 6, 0, 8},
    {il::RegisterType::Fog, 14, 0, 1},     {il::RegisterType::Sprite, 15, 0, 1},  {il::RegisterType::Output, 16, 8, 3},
    {il::RegisterType::VOutput, 16, 8, 3}, {il::RegisterType::Interp, 16, 8, 3},
};

/// The slot code of output register `number` of `type`; none for a register that the layout has no place for.
constexpr std::optional<uint32_t> ProcessedOutputSlot(il::RegisterType type, uint32_t number) {
  for (const ProcessedOutputSlots& row : kProcessedOutputSlots) {
    if (row.type == type && number >= row.firstNumber && number < row.firstNumber + row.count)
      return row.slot + number - row.firstNumber;
  }
  return std::nullopt;
}

}  // namespace vek::shader
