/*
 * Computes the value of an operator, built-in function or constructor whose operands are all
 * constants. Constructors are copied together in one go; everything else is worked out one result
 * component at a time. For each component FoldConstants asks the helpers in turn: first those that
 * look across an operand, then 32-bit integer arithmetic, then arithmetic in double. A helper
 * answers nullopt for an operator it does not handle, which passes the question on, and when none
 * answers the expression is not constant. Matrices are stored column by column throughout.
 */
#include "glsl/tree/fold.h"

#include <cfloat>
#include <cmath>
#include <numbers>

namespace vek::glsl {
namespace {

using Operands = std::span<const TIntermConstantUnion* const>;

/// An operand's components, where a scalar stands for every one.
struct Argument {
  Constants values;
  // Taken from the operand's type size: the height of a column for a matrix, the number of
  // components for a vector.
  int rows = 1;

  const ConstUnion& component(size_t i) const { return values[values.size() == 1 ? 0 : i]; }
  double operator[](size_t i) const { return component(i).value(); }
};

double Dot(const Argument& a, const Argument& b) {
  double sum = 0;
  for (size_t i = 0; i < a.values.size(); ++i) sum += a[i] * b[i];
  return sum;
}

double Distance(const Argument& a, const Argument& b) {
  double sum = 0;
  for (size_t i = 0; i < a.values.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

double SmoothStep(double low, double high, double x) {
  // Written as a negation so that a NaN gives 0 as well. When low equals high, one of the two
  // returns is taken, so the division below never sees a zero width.
  if (!(x > low)) return 0;
  if (x >= high) return 1;
  const double t = (x - low) / (high - low);
  return (3 - 2 * t) * t * t;
}

double Refract(const Argument& incident, const Argument& normal, double eta, size_t i) {
  const double cosine = Dot(normal, incident);
  const double k = 1 - eta * eta * (1 - cosine * cosine);
  // A negative k means total internal reflection, where there is no refracted ray and each
  // component is 0.
  return k < 0 ? 0 : eta * incident[i] - (eta * cosine + std::sqrt(k)) * normal[i];
}

/// Component `i` of a product whose left operand has `rows` rows; a vector on the left is one row.
double Product(const Argument& left, size_t rows, const Argument& right, size_t i) {
  double sum = 0;
  // Component i lies in row i % rows and column i / rows of the result. For two 2x2 matrices, i =
  // 3 gives left[1] * right[2] + left[3] * right[3]. With rows = 1 it becomes the dot product of
  // the vector with column i.
  for (int k = 0; k < right.rows; ++k) sum += left[k * rows + i % rows] * right[i / rows * right.rows + k];
  return sum;
}

double Min(double a, double b) { return a < b ? a : b; }
double Max(double a, double b) { return a > b ? a : b; }

/// The operators whose integer forms wrap or work on bits.
std::optional<uint32_t> FoldIntegers(Operator op, ConstUnion a, ConstUnion b) {
  // 64 bits hold every int and every uint with its sign, so division and right shift need no
  // separate forms. The lowest int divided by -1 gives 2147483648, which wraps back to the lowest
  // int on return. A zero divisor must be kept out by the caller.
  const auto x = static_cast<int64_t>(a.value());
  const auto y = static_cast<int64_t>(b.value());
  using enum Operator;
  switch (op) {
    case Negate: return -a.bits;
    case BitwiseNot: return ~a.bits;
    case Add: return a.bits + b.bits;
    case Subtract: return a.bits - b.bits;
    case Multiply:
    case VectorTimesScalar: return a.bits * b.bits;
    case Divide: return x / y;
    case Remainder: return x % y;
    // The remainder keeps the shift count below the width of the type, so shifting by 33 acts like
    // shifting by 1.
    case ShiftLeft: return a.bits << (b.bits % 32);
    // The sign of x decides what is shifted in: -8 >> 1 gives -4, while 0xFFFFFFF8u >> 1 gives
    // 0x7FFFFFFC.
    case ShiftRight: return x >> (b.bits % 32);
    case BitwiseAnd: return a.bits & b.bits;
    case BitwiseOr: return a.bits | b.bits;
    case BitwiseXor: return a.bits ^ b.bits;
    // Operators such as Abs, Min and Clamp end up here for integers too and are then computed in
    // double, which holds 32-bit values exactly.
    default: return std::nullopt;
  }
}

std::optional<double> FoldOneOperand(Operator op, double x) {
  using enum Operator;
  switch (op) {
    case Negate: return -x;
    case LogicalNot:
    case VectorNot: return x == 0;
    case Radians: return x * (std::numbers::pi / 180);
    case Degrees: return x * (180 / std::numbers::pi);
    case Sin: return std::sin(x);
    case Cos: return std::cos(x);
    case Tan: return std::tan(x);
    case Asin: return std::asin(x);
    case Acos: return std::acos(x);
    case Atan: return std::atan(x);
    case Exp: return std::exp(x);
    case Log: return std::log(x);
    case Exp2: return std::exp2(x);
    case Log2: return std::log2(x);
    case Sqrt: return std::sqrt(x);
    // Zero gives zero, where the division would give infinity.
    case InverseSqrt: return x == 0 ? x : 1 / std::sqrt(x);
    case Abs: return x < 0 ? -x : x;
    case Sign: return x == 0 ? 0 : x > 0 ? 1 : -1;
    case Floor: return std::floor(x);
    case Ceil: return std::ceil(x);
    case Fract: return x - std::floor(x);
    case Truncate: return std::trunc(x);
    // remainder() measures the distance to the nearest integer, with ties going to the even one:
    // 2.5 gives 2 and 3.5 gives 4.
    case Round: return x - std::remainder(x, 1.0);
    // A constant does not vary between neighbouring fragments, so its derivatives are 0.
    case DFdx:
    case DFdy:
    case Fwidth: return 0;
    default: return std::nullopt;
  }
}

std::optional<double> FoldSeveralOperands(Operator op, double x, double y, double z) {
  using enum Operator;
  switch (op) {
    case Add: return x + y;
    case Subtract: return x - y;
    case Multiply:
    case VectorTimesScalar:
    case MatrixTimesScalar: return x * y;
    case Divide: return x / y;
    case LessThan: return x < y;
    case GreaterThan: return x > y;
    case LessThanEqual: return x <= y;
    case GreaterThanEqual: return x >= y;
    case VectorEqual: return x == y;
    case VectorNotEqual:
    case LogicalXor: return x != y;
    case LogicalOr: return x != 0 || y != 0;
    case LogicalAnd: return x != 0 && y != 0;
    case Atan: return std::atan2(x, y);
    case Pow: return std::pow(x, y);
    // With floor the result takes the sign of y: for x = -1 and y = 3 it is -1 - 3 * -1 = 2.
    case Mod: return x - y * std::floor(x / y);
    // Inside this function the enumerator Min hides the function of the same name, hence the
    // qualified call.
    case Min: return glsl::Min(x, y);
    case Max: return glsl::Max(x, y);
    // The upper bound is applied last, so it wins if the bounds are the wrong way round.
    case Clamp: return glsl::Min(glsl::Max(x, y), z);
    case Mix: return (1 - z) * x + z * y;
    case Step: return !(y < x);
    case SmoothStep: return glsl::SmoothStep(x, y, z);
    default: return std::nullopt;
  }
}

/// The operators whose result components depend on several components of an operand.
std::optional<double> FoldAcrossComponents(Operator op, const Argument& a, const Argument& b, const Argument& c,
                                           size_t i) {
  const auto isTrue = [](const ConstUnion& value) { return value.bits != 0; };
  switch (op) {
    // Compares the stored values directly, so a scalar is not spread over a longer operand here.
    case Operator::Equal: return std::ranges::equal(a.values, b.values);
    case Operator::NotEqual: return !std::ranges::equal(a.values, b.values);
    case Operator::Any: return std::ranges::any_of(a.values, isTrue);
    case Operator::All: return std::ranges::all_of(a.values, isTrue);
    case Operator::MatrixTimesMatrix:
    case Operator::MatrixTimesVector: return Product(a, a.rows, b, i);
    case Operator::VectorTimesMatrix: return Product(a, 1, b, i);
    case Operator::OuterProduct: return a[i % a.rows] * b[i / a.rows];
    case Operator::Transpose: {
      const size_t columns = a.values.size() / a.rows;
      // The result has as many rows as the source has columns. With 2 columns of 3 rows, i = 1
      // reads index 1 * 3 + 0 = 3, the top of the second source column.
      return a[i % columns * a.rows + i / columns];
    }
    case Operator::Length: return std::sqrt(Dot(a, a));
    case Operator::Distance: return Distance(a, b);
    case Operator::Dot: return Dot(a, b);
    case Operator::Cross: return a[(i + 1) % 3] * b[(i + 2) % 3] - a[(i + 2) % 3] * b[(i + 1) % 3];
    // A zero vector stays zero instead of being divided by its length.
    case Operator::Normalize: return Dot(a, a) == 0 ? 0 : a[i] / std::sqrt(Dot(a, a));
    case Operator::FaceForward: return Dot(b, c) < 0 ? a[i] : -a[i];
    case Operator::Reflect: return a[i] - 2 * Dot(a, b) * b[i];
    case Operator::Refract: return Refract(a, b, c[0], i);
    default: return std::nullopt;
  }
}

ConstUnion LargestValue(BasicType type) {
  return ConstUnion::from(type, type == BasicType::Float ? FLT_MAX
                                : type == BasicType::Int ? INT32_MAX
                                                         : double{UINT32_MAX});
}

/// From one scalar: the diagonal. From one matrix: its overlap, inside the identity.
void ConstructMatrix(const TIntermConstantUnion& source, const TType& type, std::span<ConstUnion> result) {
  const ConstUnion diagonal = source.type.isMatrix() ? ConstUnion::from(BasicType::Float, 1) : source.values[0];
  for (size_t i = 0; i < result.size(); ++i) {
    const size_t column = i / type.size;
    const size_t row = i % type.size;
    const bool overlaps = source.type.isMatrix() && column < source.type.columns && row < source.type.size;
    // Growing a 2x2 matrix to 3x3, i = 4 is column 1, row 1 and copies source value 3, while i = 8
    // lies outside the source and gets the 1 of the identity. For a scalar source nothing overlaps
    // and the scalar fills the diagonal.
    result[i] = overlaps ? source.values[column * source.type.size + row] : row == column ? diagonal : ConstUnion{};
  }
}

void FoldConstantConstructor(Operands operands, const TType& type, std::span<ConstUnion> result) {
  const TIntermConstantUnion& first = *operands[0];
  // A vector is left out, because its components fill a matrix one after another through the
  // copying loop below.
  if (operands.size() == 1 && type.isMatrix() && !type.array && !first.type.isVector()) {
    ConstructMatrix(first, type, result);
  } else if (operands.size() == 1 && first.values.size() == 1) {
    std::ranges::fill(result, first.values[0]);
  } else {
    for (const TIntermConstantUnion* operand : operands) {
      // Surplus components are dropped: four places filled from a vec2 and a vec3 take two from
      // each. Once result is empty, further operands add nothing. The values are copied without
      // conversion.
      const size_t count = std::min(operand->values.size(), result.size());
      std::copy_n(operand->values.begin(), count, result.begin());
      result = result.subspan(count);
    }
  }
}

}  // namespace

FoldResult FoldConstants(Operator op, Operands operands, const TType& type, std::span<ConstUnion> result) {
  // Also protects operands.size() - 1 below from wrapping round.
  if (operands.empty()) return FoldResult::NotConstant;
  if (op == Operator::Construct) {
    FoldConstantConstructor(operands, type, result);
    return FoldResult::Folded;
  }

  const auto argument = [operands](size_t n) {
    // A missing operand repeats the last one, so b and c can be indexed for a unary operator too.
    const TIntermConstantUnion& operand = *operands[std::min(n, operands.size() - 1)];
    return Argument{operand.values, operand.type.size};
  };
  const Argument a = argument(0), b = argument(1), c = argument(2);

  FoldResult outcome = FoldResult::Folded;
  for (size_t i = 0; i < result.size(); ++i) {
    if (const auto value = FoldAcrossComponents(op, a, b, c, i)) {
      result[i] = ConstUnion::from(type.basic, *value);
    } else if (op == Operator::Noise) {
      return FoldResult::NotConstant;
    } else if (op == Operator::Convert) {
      result[i] = a.component(i).convertedTo(type.basic);
    } else if ((op == Operator::Divide || op == Operator::Remainder) && b[i] == 0) {
      result[i] = LargestValue(type.basic);
      outcome = FoldResult::DividedByZero;
    } else if (const auto bits =
                   IsIntegerType(type.basic) ? FoldIntegers(op, a.component(i), b.component(i)) : std::nullopt) {
      result[i] = {type.basic, *bits};
    } else if (const auto real =
                   operands.size() == 1 ? FoldOneOperand(op, a[i]) : FoldSeveralOperands(op, a[i], b[i], c[i])) {
      result[i] = ConstUnion::from(type.basic, *real);
    } else {
      return FoldResult::NotConstant;
    }
  }
  return outcome;
}

}  // namespace vek::glsl
