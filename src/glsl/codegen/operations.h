#pragma once

// What the operators, constructors and built-in functions compute, once their operands are known.

#include "glsl/codegen/emitter.h"

namespace vek::glsl {

inline constexpr std::string_view kNotOnThisChip = "The operation is not supported on this asic.";

/// The unary operators without side effects, and the conversions.
Value EmitUnary(Emitter& out, Operator op, const TType& type, const Value& operand);
/// The binary operators that always evaluate both operands and select no part.
Value EmitBinary(Emitter& out, Operator op, const TType& type, const Value& left, const Value& right);
Value EmitConstructor(Emitter& out, const TType& type, std::span<const Value> arguments);
/// Any built-in function that reads no texture and no variable.
Value EmitBuiltIn(Emitter& out, Operator op, const TType& type, std::span<const Value> arguments);
/// The first argument is the sampler.
Value EmitTextureLookup(Emitter& out, Operator op, TextureLookup lookup, const TType& type,
                        std::span<const Value> arguments);

// Highp floats, where they are doubles.
Value EmitPrecisionConversion(Emitter& out, const TType& type, const Value& operand);
Value EmitDoubleUnary(Emitter& out, Operator op, const TType& type, const Value& operand);
/// Either operand may be a float, which is widened first.
Value EmitDoubleBinary(Emitter& out, Operator op, const TType& type, const Value& left, const Value& right);
/// Booleans, component by component.
il::Source EmitDoubleCompare(Emitter& out, il::Relation relation, const Value& left, const Value& right);

il::Source EmitConversion(Emitter& out, BasicType from, BasicType to, int size, const il::Source& operand);
il::Source EmitDotProduct(Emitter& out, int size, const il::Source& left, const il::Source& right);
/// Whether all, or any, of the components of a boolean vector are true.
il::Source EmitComponentReduce(Emitter& out, bool all, int size, const il::Source& vector);
/// The relation that a comparison tests; nothing for another operator.
std::optional<il::Relation> RelationOf(Operator op);

}  // namespace vek::glsl
