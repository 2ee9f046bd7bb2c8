#pragma once

#include <array>
#include <optional>
#include <span>

#include "sc/ir/instruction.h"

/// What operations give for known operands: the same bits that they compute at run time.
namespace vek::sc {

/// One channel of an operation. Nothing where it is not folded: outside its domain, or not per channel.
std::optional<uint32_t> EvaluateOpcode(Op op, std::span<const uint32_t> sources, const TargetCompiler& target);

std::optional<float> EvaluateDot(Op op, const FloatVector& a, const FloatVector& b, const FloatVector& c);

/// Turns an instruction whose sources are all literals into a move of its result.
bool FoldToLiteral(IRInst& inst);

/// The result shift, -3 to 3, that multiplies by exactly this.
std::optional<int> ScaleToShift(float scale);
float ShiftToScale(int shift);
/// The instruction's shift and clamp.
float ApplyResultModifiers(float value, const IRInst& inst);

}  // namespace vek::sc
