/*
 * Turns operators and constructors on already evaluated operands into IL instructions. `EmitUnary`
 * and `EmitBinary` first divert doubles and other special cases, then handle scalars and vectors
 * in one step and matrices column by column through `BuildMembers`. Component-wise arithmetic
 * looks for a single opcode in `kArithmetic` and falls back to short sequences such as `Quotient`.
 * Integers take two forms: types for which `isWord` holds use integer opcodes, and the rest are
 * computed as floats. After an error is reported, a value is still returned, so the walk of the
 * tree can go on.
 */
#include "glsl/codegen/operations.h"

namespace vek::glsl {
namespace {

using il::Opcode;
using il::Relation;
using il::Source;
using enum Operator;

/// `Nop` where no single instruction serves.
struct Arithmetic {
  Operator op;
  Opcode floats, signedWords, unsignedWords;
};

// Every operator passed to `ComponentWise` must have a row, since the lookup there has no
// fallback. A `Nop` leads on to its switch, which builds subtraction, division and remainder from
// other opcodes and reports the rest as unsupported.
constexpr Arithmetic kArithmetic[] = {
    {Add, Opcode::Add, Opcode::IAdd, Opcode::IAdd},
    {Subtract, Opcode::Sub, Opcode::Nop, Opcode::Nop},
    {Multiply, Opcode::Mul, Opcode::IMul, Opcode::UMul},
    {VectorTimesScalar, Opcode::Mul, Opcode::IMul, Opcode::UMul},
    {MatrixTimesScalar, Opcode::Mul, Opcode::Nop, Opcode::Nop},
    {Divide, Opcode::Nop, Opcode::Nop, Opcode::UDiv},
    {Remainder, Opcode::Nop, Opcode::Nop, Opcode::UMod},
    {ShiftRight, Opcode::Nop, Opcode::IShr, Opcode::UShr},
    {ShiftLeft, Opcode::Nop, Opcode::IShl, Opcode::IShl},
    {BitwiseAnd, Opcode::Nop, Opcode::And, Opcode::And},
    {BitwiseOr, Opcode::Nop, Opcode::IOr, Opcode::IOr},
    {BitwiseXor, Opcode::Nop, Opcode::IXor, Opcode::IXor},
    {Min, Opcode::Min, Opcode::IMin, Opcode::UMin},
    {Max, Opcode::Max, Opcode::IMax, Opcode::UMax},
};

bool CheckBitwiseOperands(Emitter& out, BasicType left, BasicType right) {
  constexpr std::string_view kStart = "The left and right operand of the bitwise operation must be of ";
  if (left == right && IsIntegerType(left)) return true;
  out.reportError(Concat(kStart, left != right ? "the same type." : "type signed or unsigned integer."));
  return false;
}

Source Quotient(Emitter& out, BasicType type, int size, const Source& left, const Source& right) {
  constexpr il::Operation kDivide = {Opcode::Div, il::ZeroControl{il::ZeroMode::InfinityElseMax}};
  if (type == BasicType::Float) return out.compute(kDivide, size, {left, right});

  if (!out.isWord(type)) {
    // Half a step away from zero keeps a whole quotient from falling just short.
    const Source padded =
        out.compute(Opcode::Mad, size, {out.compute(Opcode::Sgn, size, {left}), out.number(0.5), left});
    // The half cannot carry into the next quotient: 5 / 3 gives 5.5 / 3 = 1.83, cut to 1, and -7 /
    // 2 gives -7.5 / 2 = -3.75, cut to -3.
    return out.compute(Opcode::Trunc, size, {out.compute(kDivide, size, {padded, right})});
  }
  // Signed words are divided as magnitudes and the sign is put back, which rounds toward zero: -7
  // / 2 becomes 7 / 2 = 3, then -3. Unsigned words do not get here, because the table has `UDiv`
  // and `UMod` for them.
  const auto magnitude = [&](const Source& value) { return out.compute(Opcode::IMax, size, {value, -value}); };
  const Source quotient = out.compute(Opcode::UDiv, size, {magnitude(left), magnitude(right)});
  const Source signsDiffer =
      out.compare(Relation::Less, type, size, out.compute(Opcode::IXor, size, {left, right}), il::kZero);
  return out.select(size, signsDiffer, out.compute(Opcode::INegate, size, {quotient}), quotient);
}

Source ComponentWise(Emitter& out, Operator op, BasicType type, int size, const Source& left, const Source& right) {
  const Arithmetic& row = *std::ranges::find(kArithmetic, op, &Arithmetic::op);
  const Opcode opcode = !out.isWord(type) ? row.floats : type == BasicType::Uint ? row.unsignedWords : row.signedWords;
  if (opcode != Opcode::Nop) return out.compute(opcode, size, {left, right});

  switch (op) {
    case Subtract: return out.compute(Opcode::IAdd, size, {left, -right});
    case Divide: return Quotient(out, type, size, left, right);
    case Remainder:
      // This is left - quotient * right, so the result takes the sign of the left operand: -7 % 2
      // is -7 + 3 * 2 = -1.
      return out.compute(out.isWord(type) ? Opcode::IMad : Opcode::Mad, size,
                         {-Quotient(out, type, size, left, right), right, left});
    default: out.reportError(kNotOnThisChip); return left;
  }
}

Source MatrixTimesColumn(Emitter& out, const Value& matrix, const Source& vector) {
  const int rows = matrix.type.size;
  const int last = matrix.type.columns - 1;
  // Starts with a plain multiply on the last column, which leaves one `Mad` for each other column.
  // `vector` holds one component per column of the matrix.
  Source sum = out.compute(Opcode::Mul, rows, {vector.broadcast(last), out.read(matrix.member(last))});
  for (int k = last - 1; k >= 0; --k)
    sum = out.compute(Opcode::Mad, rows, {vector.broadcast(k), out.read(matrix.member(k)), sum});
  return sum;
}

/// A scalar stands for each of the columns.
Source Column(Emitter& out, const Value& value, int column) {
  return out.read(value.type.isMatrix() ? value.member(column) : value);
}

/// Fills a new value member by member.
template <class Compute>
Value BuildMembers(Emitter& out, const TType& type, Compute&& compute) {
  // The result is a fresh temporary made before the scopes open, so it outlives them, and the
  // operands stay readable while members are filled. Each member's value has to be written before
  // its scope ends.
  const Value result = out.newTemp(type);
  for (int i = 0; i < result.memberCount(); ++i) {
    const Emitter::TempScope scope(out);
    out.write(result.member(i), compute(i));
  }
  return result;
}

Value CompareWhole(Emitter& out, bool equal, const Value& left, const Value& right) {
  const Value result = out.newTemp({BasicType::Bool});
  // `result` holds nothing until the first leaf is written, so that outcome is stored rather than
  // combined.
  bool first = true;
  ForEachLeaf(
      [&](const Value& a, const Value& b) {
        const Emitter::TempScope scope(out);
        // Equality needs every component to match, inequality a single difference: (1, 2) against
        // (1, 3) compares to (true, false) for ==, reduced to false, and to (false, true) for !=,
        // reduced to true.
        const Relation relation = equal ? Relation::Equal : Relation::NotEqual;
        Source components;
        if (a.type.highp || b.type.highp) {
          components = EmitDoubleCompare(out, relation, a, b);
        } else {
          const Source leftSource = out.read(a);
          components = out.compare(relation, a.type.basic, a.type.size, leftSource, out.read(b));
        }
        Source outcome = EmitComponentReduce(out, equal, a.type.size, components);
        if (!std::exchange(first, false))
          outcome = equal ? out.both(result.source, outcome) : out.either(result.source, outcome);
        out.write(result, outcome);
      },
      left, right);
  return result;
}

/// The columns of a matrix, or the scalar or vector itself.
std::vector<Value> LeavesOf(std::span<const Value> values) {
  std::vector<Value> leaves;
  for (const Value& value : values) ForEachLeaf([&](const Value& leaf) { leaves.push_back(leaf); }, value);
  return leaves;
}

/// Pours the arguments' components into the result's, in order, until it is full.
void FillComponents(Emitter& out, const Value& result, std::span<const Value> arguments) {
  const std::vector<Value> sources = LeavesOf(arguments);
  auto source = sources.begin();
  // `taken` counts what is used of the current source and carries over between columns. For
  // mat2(vec3 v, float f), column 0 gets v.xy, and column 1 gets v.z and then f.
  int taken = 0;
  for (const Value& column : LeavesOf({&result, 1})) {
    for (int filled = 0; filled < column.type.size && source != sources.end();) {
      const int count = std::min(column.type.size - filled, source->type.size - taken);
      Value part{column.type.withShape(count), column.source};
      part.source.swizzle = ConsecutiveComponents(count, filled);
      out.write(part, out.read(*source).swizzled(std::string_view("xyzw").substr(taken, count)));
      filled += count;
      taken += count;
      if (taken == source->type.size) ++source, taken = 0;
    }
  }
}

/// The argument's rows and columns where it has them, and the identity's elsewhere. A scalar goes on the diagonal.
Source ResizedColumn(Emitter& out, const Value& argument, int column) {
  std::string picks = "0000";
  if (!argument.type.isMatrix()) {
    // Column 1 of mat3(s) reads as "0x00", that is (0, s, 0, 0).
    picks[column] = 'x';
    return out.read(argument).swizzled(picks);
  }
  picks[column] = '1';
  if (column >= argument.type.columns) return il::kZero.swizzled(picks);
  // The argument's rows overwrite the diagonal's 1 where they reach it: for mat4(mat2), column 1
  // goes from "0100" to "xy00", while column 2 has already left above as "0010".
  picks.replace(0, argument.type.size, "xyzw", argument.type.size);
  return out.read(argument.member(column)).swizzled(picks);
}

}  // namespace

// `Equal` and `NotEqual` have no entry, because they give one boolean for whole values and go
// through `CompareWhole`.
std::optional<Relation> RelationOf(Operator op) {
  switch (op) {
    case VectorEqual: return Relation::Equal;
    case VectorNotEqual:
    case LogicalXor: return Relation::NotEqual;
    case LessThan: return Relation::Less;
    case GreaterThan: return Relation::Greater;
    case LessThanEqual: return Relation::LessEqual;
    case GreaterThanEqual: return Relation::GreaterEqual;
    default: return std::nullopt;
  }
}

Source EmitComponentReduce(Emitter& out, bool all, int size, const Source& vector) {
  Source result = vector.broadcast(0);
  for (int c = 1; c < size; ++c)
    result = all ? out.both(result, vector.broadcast(c)) : out.either(result, vector.broadcast(c));
  return result;
}

Source EmitDotProduct(Emitter& out, int size, const Source& left, const Source& right) {
  constexpr Opcode kOpcodes[] = {Opcode::Mul, Opcode::Dp2, Opcode::Dp3, Opcode::Dp4};
  if (size == 2 && !out.options().integerInstructions) return out.compute(Opcode::Dp2Add, 1, {left, right, il::kZero});
  return out.compute(kOpcodes[size - 1], 1, {left, right});
}

Source EmitConversion(Emitter& out, BasicType from, BasicType to, int size, const Source& operand) {
  if (from == to || (IsIntegerType(from) && IsIntegerType(to))) return operand;
  if (to == BasicType::Bool) return out.compare(Relation::NotEqual, from, size, operand, il::kZero);
  // Without integer instructions, integers and booleans are held as floats, so only the fraction
  // of a float has to go: 2.7 becomes 2.0 and -2.7 becomes -2.0.
  if (!out.options().integerInstructions)
    return from == BasicType::Float ? out.compute(Opcode::Trunc, size, {operand}) : operand;

  // True must have at least all the bits of the constant set for this to work: the mask then
  // leaves 1 or 1.0, and false leaves 0.
  if (from == BasicType::Bool) return out.compute(Opcode::And, size, {operand, out.constant(to, 1)});
  if (from == BasicType::Float) return out.compute(to == BasicType::Int ? Opcode::FToI : Opcode::FToU, size, {operand});
  return out.compute(from == BasicType::Int ? Opcode::IToF : Opcode::UToF, size, {operand});
}

Value EmitUnary(Emitter& out, Operator op, const TType& type, const Value& operand) {
  // Has to come first, since a precision conversion may have a highp type on either side and would
  // then be taken by the next test.
  if (op == ConvertPrecision) return EmitPrecisionConversion(out, type, operand);
  if (type.highp || operand.type.highp) return EmitDoubleUnary(out, op, type, operand);
  if (op == Negate && type.isMatrix())
    return BuildMembers(out, type, [&](int column) { return -Column(out, operand, column); });
  if (!operand.isLeaf()) return EmitBuiltIn(out, op, type, {&operand, 1});

  switch (op) {
    case Negate:
      return {type, out.isWord(type.basic) ? out.compute(Opcode::INegate, type.size, {out.read(operand)})
                                           : -out.read(operand)};
    case LogicalNot:
    case VectorNot: return {type, out.logicalNot(type.size, out.read(operand))};
    case BitwiseNot:
      if (CheckBitwiseOperands(out, type.basic, type.basic) && !out.isWord(type.basic)) out.reportError(kNotOnThisChip);
      return {type, out.compute(Opcode::INot, type.size, {out.read(operand)})};
    case Convert: return {type, EmitConversion(out, operand.type.basic, type.basic, type.size, out.read(operand))};
    default: return EmitBuiltIn(out, op, type, {&operand, 1});
  }
}

Value EmitBinary(Emitter& out, Operator op, const TType& type, const Value& left, const Value& right) {
  // The range test relies on the order of the enumerators. After a mismatch, a temporary that
  // holds nothing stands in with the right type.
  if (op >= Remainder && op <= BitwiseXor && !CheckBitwiseOperands(out, left.type.basic, right.type.basic))
    return out.newTemp(type);

  // Whole comparisons are left out because `CompareWhole` chooses between doubles and floats leaf
  // by leaf, as a structure may mix them.
  if (op != Equal && op != NotEqual && (left.type.highp || right.type.highp))
    return EmitDoubleBinary(out, op, type, left, right);
  switch (op) {
    case Equal:
    case NotEqual: return CompareWhole(out, op == Equal, left, right);
    case MatrixTimesVector: return {type, MatrixTimesColumn(out, left, out.read(right))};
    case MatrixTimesMatrix:
      return BuildMembers(out, type,
                          [&](int column) { return MatrixTimesColumn(out, left, Column(out, right, column)); });
    case VectorTimesMatrix: {
      const Source row = out.read(left);
      return BuildMembers(out, type,
                          [&](int c) { return EmitDotProduct(out, left.type.size, Column(out, right, c), row); });
    }
    default: break;
  }

  const auto compute = [&](int column) {
    const Source a = Column(out, left, column);
    const Source b = Column(out, right, column);
    const std::optional<Relation> relation = RelationOf(op);
    // A comparison yields booleans, so the type to compare in comes from the left operand and not
    // from `type`.
    return relation ? out.compare(*relation, left.type.basic, type.size, a, b)
                    : ComponentWise(out, op, type.basic, type.size, a, b);
  };
  return type.isMatrix() ? BuildMembers(out, type, compute) : Value{type, compute(0)};
}

Value EmitConstructor(Emitter& out, const TType& type, std::span<const Value> arguments) {
  if (type.array || type.structure) {
    const Value result = out.newTemp(type);
    for (int i = 0; i < result.memberCount(); ++i) out.copy(result.member(i), arguments[i]);
    return result;
  }

  const Value& first = arguments.front();
  // A lone vector, as in mat2(vec4), is excluded: it supplies components in order through
  // `FillComponents`.
  if (arguments.size() == 1 && type.isMatrix() && !first.type.isVector()) {
    return BuildMembers(out, type, [&](int column) { return ResizedColumn(out, first, column); });
  }
  if (arguments.size() == 1 && !type.isMatrix() && first.isLeaf()) {
    // Covers both cutting short and spreading: vec2(v4) takes xy, and vec3(f) reads f three times,
    // since a scalar's source repeats its component.
    return {type, out.read(first).swizzled(std::string_view("xyzw").substr(0, type.size))};
  }
  const Value result = out.newTemp(type);
  FillComponents(out, result, arguments);
  return result;
}

}  // namespace vek::glsl
