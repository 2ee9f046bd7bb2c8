#pragma once

#include <optional>

#include "glsl/types/operator.h"
#include "glsl/types/type.h"

namespace vek::glsl {

struct TypedOperator {
  /// A multiplication has become the product that its operands' shapes make it.
  Operator op;
  TType type;
};

/// Both give nothing when the operator does not take such operands. Implicit conversions must already have been made.
std::optional<TType> UnaryResultType(Operator op, const TType& operand);
std::optional<TypedOperator> BinaryResultType(Operator op, const TType& left, const TType& right);

}  // namespace vek::glsl
