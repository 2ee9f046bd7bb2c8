#pragma once

#include "glsl/tree/nodes.h"

namespace vek::glsl {

enum class FoldResult : uint8_t {
  Folded,
  /// Folded, with the largest value of the type standing for each quotient by zero.
  DividedByZero,
  /// The operator has no value before the shader runs.
  NotConstant,
};

/// Computes an operator, a constructor or a built-in function over constants. The operands must be such as the
/// operator accepts, and `result` must have room for `type`.
FoldResult FoldConstants(Operator op, std::span<const TIntermConstantUnion* const> operands, const TType& type,
                         std::span<ConstUnion> result);

}  // namespace vek::glsl
