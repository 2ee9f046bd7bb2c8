#pragma once

#include "sc/translate/operands.h"

namespace vek::sc {

/// Translates an instruction that computes with its sources alone. Raises `UnsupportedOperation` for an opcode that
/// the compiler has no recipe for.
void TranslateArithmetic(InstructionQueue& queue, OperandTranslator& operands, const il::Instruction& instruction);

/// Translates a double-precision instruction, whose operands hold two doubles each, the low words in x and z. Raises
/// `UnsupportedOperation` where the target runs no doubles.
void TranslateDoubles(InstructionQueue& queue, OperandTranslator& operands, const il::Instruction& instruction);

/// The IL's gradient noise of the first `dimensions` components of `position`, in the lanes' channels.
Value GradientNoise(const Lanes& lanes, unsigned dimensions, const Value& position);

/// Translates a texture or buffer instruction, or a derivative.
void TranslateFetch(InstructionQueue& queue, OperandTranslator& operands, const il::Instruction& instruction);

}  // namespace vek::sc
