#pragma once

#include <cstdint>

namespace vek::glsl {

enum class Operator : uint8_t {
  None,

  // Aggregates.
  Sequence,
  /// Its operands are a `Parameters` aggregate of symbols and, unless the body is empty, a `Sequence`.
  FunctionDefinition,
  Parameters,
  /// Arguments of `in` parameters are already converted. Those of `out` parameters may differ in their basic type.
  FunctionCall,
  /// Of the node's type. Vector and matrix arguments already have its basic type; a structure or an array takes one
  /// argument of the right type for each member.
  Construct,
  Comma,

  // One operand.
  Negate,
  LogicalNot,
  BitwiseNot,
  PostIncrement,
  PostDecrement,
  PreIncrement,
  PreDecrement,
  /// To the node's basic type, keeping the shape.
  Convert,
  /// Between single and double precision.
  ConvertPrecision,

  // Two operands of one basic type. In the component-wise ones either may be a scalar.
  Add,
  Subtract,
  /// Component-wise; as an aggregate it is matrixCompMult.
  Multiply,
  Divide,
  Remainder,
  ShiftRight,
  ShiftLeft,
  BitwiseAnd,
  BitwiseOr,
  BitwiseXor,
  /// In either order, as is `MatrixTimesScalar`.
  VectorTimesScalar,
  MatrixTimesScalar,
  VectorTimesMatrix,
  MatrixTimesVector,
  MatrixTimesMatrix,
  /// Whole operands, giving one bool.
  Equal,
  NotEqual,
  /// On scalars; as aggregates they are the component-wise built-in functions.
  LessThan,
  GreaterThan,
  LessThanEqual,
  GreaterThanEqual,
  LogicalOr,
  LogicalXor,
  LogicalAnd,
  Assign,
  /// The right operand is a constant within range.
  IndexDirect,
  IndexIndirect,
  /// The right operand is the field's number.
  IndexStructure,
  /// The right operand is a constant integer vector of two to four component numbers.
  Swizzle,

  // Built-in functions: unary nodes when they have one argument, aggregates otherwise.
  Radians,
  Degrees,
  Sin,
  Cos,
  Tan,
  Asin,
  Acos,
  Atan,
  Pow,
  Exp,
  Log,
  Exp2,
  Log2,
  Sqrt,
  InverseSqrt,
  Abs,
  Sign,
  Floor,
  Ceil,
  Fract,
  Mod,
  Min,
  Max,
  Clamp,
  Mix,
  Step,
  SmoothStep,
  Truncate,
  Round,
  Length,
  Distance,
  Dot,
  Cross,
  Normalize,
  FaceForward,
  Reflect,
  Refract,
  Ftransform,
  DFdx,
  DFdy,
  Fwidth,
  OuterProduct,
  Transpose,
  VectorEqual,
  VectorNotEqual,
  VectorNot,
  Any,
  All,
  /// With as many components as the node's type.
  Noise,
  /// The sampler's type gives the target, and the function's `TextureLookup` the form.
  Texture,
  TextureChromaKey,
  TextureMultisample,
  TexelFetch,
  VertexTexture,
  VertexFetch,
  LoadBuffer,

  // Branches.
  Discard,
  Return,
  Break,
  Continue,
};

/// The form of a texture function. Its arguments are the sampler, the coordinate and what `level` asks for.
struct TextureLookup {
  enum class Level : uint8_t { Implicit, Bias, Explicit, Gradients };

  /// The coordinate is divided by its last component.
  bool projective = false;
  Level level = Level::Implicit;
};

}  // namespace vek::glsl
