/*
 * Decides from types alone whether an operator takes its operands and what type comes out, with no
 * access to the tree. A refusal is an empty optional. Binary operands must share one basic type
 * before their shapes are looked at; the component-wise operators then share one shape rule, while
 * a multiplication is also narrowed to the particular product that its shapes call for.
 */
#include "glsl/tree/result_type.h"

namespace vek::glsl {
namespace {

using Result = std::optional<TypedOperator>;

constexpr TType kBool = {BasicType::Bool};

bool IsNumeric(const TType& type) { return !type.array && IsValueType(type.basic) && type.basic != BasicType::Bool; }

/// Samplers cannot be copied or compared, not even inside a structure.
bool IsCopyable(const TType& type) {
  if (type.isUnsizedArray()) return false;
  if (!type.structure) return IsValueType(type.basic);
  return std::ranges::all_of(type.structure->fields, IsCopyable, &Field::type);
}

/// The shapes are equal, or one operand is a scalar.
Result ComponentWise(Operator op, const TType& left, const TType& right) {
  // A vec3 with a vec3 or with a float gives a vec3; a vec2 with a vec3 is refused.
  if (left != right && !left.isScalar() && !right.isScalar()) return std::nullopt;
  return TypedOperator{op, (left.isScalar() ? right : left).temporary()};
}

Result Product(const TType& left, const TType& right) {
  if (left.isScalar() != right.isScalar()) {
    const bool matrix = left.isMatrix() || right.isMatrix();
    return ComponentWise(matrix ? Operator::MatrixTimesScalar : Operator::VectorTimesScalar, left, right);
  }
  // Exactly one scalar was dealt with above, so past this line at least one operand is a matrix
  // and neither is a scalar.
  if (!left.isMatrix() && !right.isMatrix()) return ComponentWise(Operator::Multiply, left, right);

  // For matrices `size` is the number of rows. A left matrix of 3 rows and 2 columns needs 2 rows
  // on the right; if that one has 4 columns, the result has 3 rows and 4 columns.
  if ((left.isMatrix() ? left.columns : left.size) != right.size) return std::nullopt;
  const TType result = left.temporary();
  if (!left.isMatrix()) return TypedOperator{Operator::VectorTimesMatrix, result.withShape(right.columns)};
  return TypedOperator{right.isMatrix() ? Operator::MatrixTimesMatrix : Operator::MatrixTimesVector,
                       result.withShape(left.size, right.columns)};
}

// The argument `result` is computed before `accepted` is looked at, so `ComponentWise` and
// `Product` also run on types that are about to be refused.
Result If(bool accepted, Result result) { return accepted ? result : std::nullopt; }

}  // namespace

std::optional<TType> UnaryResultType(Operator op, const TType& operand) {
  // Comparing with `kBool` admits a single bool only, not a vector of them.
  const bool accepted = op == Operator::LogicalNot   ? operand == kBool
                        : op == Operator::BitwiseNot ? IsNumeric(operand) && IsIntegerType(operand.basic)
                                                     : IsNumeric(operand);
  return accepted ? std::optional(operand.temporary()) : std::nullopt;
}

Result BinaryResultType(Operator op, const TType& left, const TType& right) {
  if (left.basic != right.basic) return std::nullopt;
  const bool numeric = IsNumeric(left) && IsNumeric(right);
  const bool integers = numeric && IsIntegerType(left.basic);

  using enum Operator;
  switch (op) {
    case Assign: return If(left == right && IsCopyable(left), TypedOperator{op, left.temporary()});
    case Equal:
    case NotEqual: return If(left == right && IsCopyable(left), TypedOperator{op, kBool});
    case LessThan:
    case GreaterThan:
    case LessThanEqual:
    case GreaterThanEqual: return If(left.isScalar() && right.isScalar(), TypedOperator{op, kBool});
    case LogicalOr:
    case LogicalXor:
    case LogicalAnd: return If(left == kBool && right == kBool, TypedOperator{op, kBool});
    case Add:
    case Subtract:
    case Divide: return If(numeric, ComponentWise(op, left, right));
    case Multiply: return If(numeric, Product(left, right));
    case ShiftLeft:
    // Without the extra test, `ComponentWise` would let a scalar be shifted by a vector and give a
    // vector.
    case ShiftRight: return If(integers && (right.isScalar() || !left.isScalar()), ComponentWise(op, left, right));
    case Remainder:
    case BitwiseAnd:
    case BitwiseOr:
    case BitwiseXor: return If(integers, ComponentWise(op, left, right));
    default: return std::nullopt;
  }
}

}  // namespace vek::glsl
