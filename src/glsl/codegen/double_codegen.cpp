/*
 * Generates the IL for arithmetic on highp floats, each of which takes two 32-bit words, so that a
 * register holds two components. Operands that are still floats are widened first, and each
 * scalar, vector or matrix column is then read as a packed operand. The computation runs a row at
 * a time into new temporaries. Results that are matrices or other aggregates are written back leaf
 * by leaf into a temporary made beforehand, while a scalar or vector result is mostly handed on as
 * the computed source itself. Comparisons leave this form and give one ordinary boolean channel
 * for each component.
 */
#include <bit>

#include "glsl/codegen/operations.h"

namespace vek::glsl {
namespace {

using il::Opcode;
using il::Source;
using enum Operator;
// Channels z and w, the two words of an odd component.
constexpr unsigned kHighHalf = 0b1100;

/// The half of a row that holds component `c`.
unsigned HalfMask(int c) { return c % 2 ? kHighHalf : il::kMaskXY; }
/// The halves of row `r` that a value of `size` components fills.
unsigned RowMask(int r, int size) { return 2 * r + 1 < size ? il::kMaskXYZW : il::kMaskXY; }
// Rounds up, so three components take two rows, the second of them half filled.
int RowCount(int size) { return (size + 1) / 2; }

// The highp flag matters here, because both the register count and the way a value is read depend
// on the type.
TType DoubleType(int size) {
  TType type{BasicType::Float, static_cast<uint8_t>(size)};
  type.highp = true;
  return type;
}

/// The first register of a leaf, in which its component 0 lies.
il::Register FirstRegister(const Value& leaf) { return leaf.source.reg; }

// Takes the register by value, so the caller's own stays as it was.
il::Register Following(il::Register reg, int rows) {
  reg.number += rows;
  return reg;
}

// Three constants give six words: row 0 holds the first four and row 1 the remaining two.
Source DoubleConstants(Emitter& out, const ConstUnion* values, int size) {
  std::vector<uint32_t> words;
  for (int c = 0; c < size; ++c) {
    // On a little-endian host the low word comes first, which is the order that the registers
    // need.
    const auto pair = std::bit_cast<std::array<uint32_t, 2>>(values[c].value());
    words.insert(words.end(), pair.begin(), pair.end());
  }
  // The last row of an odd count is short: with three components, row 1 starts at word 4 and takes
  // min(4, 6 - 4) = 2 words.
  const auto row = [&](int r) {
    const std::span<const uint32_t> all(words);
    return out.code().literals.operand(il::RegisterType::Literal,
                                       all.subspan(4 * r, std::min<size_t>(4, all.size() - 4 * r)));
  };
  // Naming the pair twice lets the scalar serve whichever half of a row an instruction writes.
  if (size == 1) return row(0).swizzled("xyxy");
  if (size == 2) return row(0);
  // Literals of two rows need not lie in consecutive registers.
  const Value copy = out.newTemp(DoubleType(size));
  // The mask keeps the last move inside the value: for three components, row 1 writes just x and
  // y.
  for (int r = 0; r < RowCount(size); ++r)
    out.emit(Opcode::Mov, Following(FirstRegister(copy), r).masked(RowMask(r, size)), {row(r)});
  return Source(FirstRegister(copy));
}

/// Each leaf of the result from the corresponding leaves of the operands.
template <class Compute>
Value EachLeaf(Emitter& out, const TType& type, const Value& operand, Compute&& compute) {
  // The result is made outside the scope below, so it outlives the temporaries that each leaf
  // uses.
  const Value result = out.newTemp(type);
  ForEachLeaf(
      [&](const Value& to, const Value& from) {
        const Emitter::TempScope scope(out);
        compute(to, from);
      },
      result, operand);
  return result;
}

// The size travels with the source, since a scalar and a vector are stepped through differently.
DoubleOperand Read(Emitter& out, const Value& leaf) { return {out.readDoubles(leaf), leaf.type.size}; }

/// Applies `compute` (operand, size) to each scalar, vector or column.
template <class Compute>
Value MapLeaves(Emitter& out, const TType& type, const Value& operand, Compute&& compute) {
  // A leaf needs no destination of its own: the temporary that holds the computed source becomes
  // the value.
  if (operand.isLeaf()) return {type, compute(Read(out, operand), type.size)};
  return EachLeaf(out, type, operand, [&](const Value& to, const Value& from) {
    out.writeDoubles(to, compute(Read(out, from), to.type.size), to.type.size);
  });
}

/// A highp value of the same shape, widened where it was a float.
Value Widened(Emitter& out, const Value& value) {
  // Values that are already highp, or are not floats, pass through, so callers may apply this to
  // either operand without checking.
  if (value.type.highp || value.type.basic != BasicType::Float) return value;
  TType type = value.type.temporary();
  type.highp = true;
  return EmitUnary(out, ConvertPrecision, type, value);
}

// One instruction converts one float into two words. Component 2, for example, goes to x and y of
// the leaf's second register.
Value Widen(Emitter& out, const TType& type, const Value& floats) {
  return EachLeaf(out, type, floats, [&](const Value& to, const Value& from) {
    const Source source = out.read(from);
    for (int c = 0; c < to.type.size; ++c)
      out.emit(Opcode::FToD, Following(FirstRegister(to), c / 2).masked(HalfMask(c)), {source.broadcast(c)});
  });
}

// The reverse packing: component 3 is read from z and w of the second register and written to
// channel w of the first.
Value Narrow(Emitter& out, const TType& type, const Value& doubles) {
  return EachLeaf(out, type, doubles, [&](const Value& to, const Value& from) {
    const DoubleOperand source = Read(out, from);
    for (int c = 0; c < to.type.size; ++c)
      out.emit(Opcode::DToF, FirstRegister(to).masked(1u << c), {source.component(c)});
  });
}

/// The columns of a matrix, or the scalar or vector itself.
DoubleOperand ColumnOf(Emitter& out, const Value& value, int column) {
  // A value that is not a matrix is given again for each column, which is how a scalar operand
  // combines with a whole matrix.
  return Read(out, value.type.isMatrix() ? value.member(column) : value);
}

// Adds up the columns, each scaled by one component of the vector. With three columns it computes
// v.z * c2, then adds v.y * c1, then v.x * c0.
Source Product(Emitter& out, const Value& matrix, const DoubleOperand& vector) {
  const int rows = matrix.type.size;
  const int last = matrix.type.columns - 1;
  // A size of 1 makes the factor apply to each row of the column.
  const auto term = [&](int k) { return DoubleOperand{vector.component(k), 1}; };
  Source sum = out.computeDoubles(Opcode::DMul, rows, {term(last), ColumnOf(out, matrix, last)});
  for (int k = last - 1; k >= 0; --k)
    sum = out.computeDoubles(Opcode::DMad, rows, {term(k), ColumnOf(out, matrix, k), {sum, rows}});
  return sum;
}

// The size of `a` sets the number of terms, so `b` must have as many components. Each step adds
// one product to the running sum.
Source DotProduct(Emitter& out, const DoubleOperand& a, const DoubleOperand& b) {
  const auto component = [](const DoubleOperand& v, int c) { return DoubleOperand{v.component(c), 1}; };
  Source sum = out.computeDoubles(Opcode::DMul, 1, {component(a, 0), component(b, 0)});
  for (int c = 1; c < a.size; ++c)
    sum = out.computeDoubles(Opcode::DMad, 1, {component(a, c), component(b, c), {sum, 1}});
  return sum;
}

/// Booleans, one for each component.
Source Compare(Emitter& out, il::Relation relation, const DoubleOperand& left, const DoubleOperand& right) {
  // Four opcodes serve six relations, because a > b is computed as b < a, and a <= b as b >= a.
  struct Form {
    Opcode opcode;
    bool exchanged;
  };
  // Indexed by the relation's numeric value, so the order of the rows must follow that of the
  // enumeration.
  constexpr Form kForms[] = {{Opcode::DNe, false}, {Opcode::DEq, false}, {Opcode::DGe, false},
                             {Opcode::DLt, true},  {Opcode::DGe, true},  {Opcode::DLt, false}};
  const Form form = kForms[static_cast<size_t>(relation)];
  // A scalar compared with a vector is compared with each of its components.
  const int size = std::max(left.size, right.size);
  const Value result = out.newTemp({BasicType::Bool, static_cast<uint8_t>(size)});
  for (int c = 0; c < size; ++c) {
    const Source a = left.component(left.size == 1 ? 0 : c), b = right.component(right.size == 1 ? 0 : c);
    // Each instruction reads a pair of words from both operands but writes a single channel.
    out.emit(form.opcode, FirstRegister(result).masked(1u << c), {form.exchanged ? b : a, form.exchanged ? a : b});
  }
  // The comparison gives all ones or zero. Without integer instructions true must be 1.0, and
  // masking its bits does that: 0xFFFFFFFF & 0x3F800000 is 1.0, and 0 stays 0.0.
  if (out.options().integerInstructions) return result.source;
  return out.compute(Opcode::And, size, {result.source, out.number(1)});
}

/// Fills a new matrix column by column.
template <class Compute>
Value BuildColumns(Emitter& out, const TType& type, Compute&& compute) {
  // Made before the scope in the loop, which frees the temporaries of one column before the next
  // is computed.
  const Value result = out.newTemp(type);
  for (int i = 0; i < type.columns; ++i) {
    const Emitter::TempScope scope(out);
    out.writeDoubles(result.member(i), compute(i), type.size);
  }
  return result;
}

// An operand of size 1 combines with each component of the other, since its `row` gives the same
// source for every row.
Source ComponentWise(Emitter& out, Operator op, int size, const DoubleOperand& a, const DoubleOperand& b) {
  switch (op) {
    case Add: return out.computeDoubles(Opcode::DAdd, size, {a, b});
    // Subtraction is an addition with the second source negated, so `component` and `row` must
    // both keep the negation.
    case Subtract: return out.computeDoubles(Opcode::DAdd, size, {a, {-b.source, b.size}});
    case Multiply:
    case VectorTimesScalar:
    case MatrixTimesScalar: return out.computeDoubles(Opcode::DMul, size, {a, b});
    case Divide: return out.computeDoubles(Opcode::DDiv, size, {a, b});
    default:
      // Relations give booleans instead of doubles. For an unknown operator the first operand
      // stands in for the result, so that generation can go on after the error.
      if (const std::optional<il::Relation> relation = RelationOf(op)) return Compare(out, *relation, a, b);
      out.reportError(kNotOnThisChip);
      return a.source;
  }
}

}  // namespace

// A scalar already names its words twice and is returned as it is. Component 3 of a vector is z
// and w of the second register.
Source DoubleOperand::component(int i) const {
  if (size == 1) return source;
  Source one = Source(Following(source.reg, i / 2)).swizzled(i % 2 ? "zwzw" : "xyxy");
  // The source is built anew from the register, so the sign has to be carried over, for the whole
  // operand at once.
  one.negate = source.negate ? il::kMaskXYZW : 0;
  return one;
}

// Copying the source before moving its register keeps the negation.
Source DoubleOperand::row(int r) const {
  if (size == 1) return source;
  Source result = source;
  result.reg = Following(source.reg, r);
  return result;
}

// Constants and uniforms are handled first, because neither is stored as pairs of words in a
// temporary.
Source Emitter::readDoubles(const Value& leaf) {
  const int size = leaf.type.size;
  if (leaf.constants) return DoubleConstants(*this, leaf.constants, size);
  const il::RegisterType file = leaf.source.reg.type;
  if (file == il::RegisterType::ConstFloat || file == il::RegisterType::ConstBuffer) {
    // The application gives a uniform floats, whatever precision a member of its structure has.
    Value floats = leaf;
    // Without this, reading the leaf inside `Widen` would come back here and recurse without end.
    floats.type.highp = false;
    return readDoubles(Widen(*this, leaf.type.temporary(), floats));
  }
  if (leaf.offset) reportError("unexpected operator");
  // The size is 4 whatever the leaf has, so that `component` can pick a stored position beyond the
  // leaf's own count.
  const DoubleOperand stored{Source(FirstRegister(leaf)), 4};
  // The swizzle counts doubles here, not channels: position 2 means the second register's x and y.
  const auto at = [&](int c) { return static_cast<int>(leaf.source.swizzle[c]); };
  if (size == 1) return stored.component(at(0));
  bool inOrder = true;
  for (int c = 0; c < size; ++c) inOrder &= at(c) == c;
  // Components that start at 0 and follow one another need no copy, even when they are just the
  // front of a longer vector.
  if (inOrder) return stored.source;

  const Value gathered = newTemp(DoubleType(size));
  for (int c = 0; c < size; ++c)
    emit(Opcode::Mov, Following(FirstRegister(gathered), c / 2).masked(HalfMask(c)), {stored.component(at(c))});
  return Source(FirstRegister(gathered));
}

// Rows are moved whole when the components match in number and order. Otherwise each component
// goes to the half that the swizzle names.
void Emitter::writeDoubles(const Value& leaf, const Source& source, int sourceSize) {
  const DoubleOperand from{source, sourceSize};
  const int size = leaf.type.size;
  const auto at = [&](int c) { return static_cast<int>(leaf.source.swizzle[c]); };
  bool inOrder = sourceSize == size && size > 1;
  for (int c = 0; c < size; ++c) inOrder &= at(c) == c;
  if (inOrder) {
    for (int r = 0; r < RowCount(size); ++r)
      emit(Opcode::Mov, Following(FirstRegister(leaf), r).masked(RowMask(r, size)), {from.row(r)});
    return;
  }
  for (int c = 0; c < size; ++c) {
    // Writing a scalar to position 3 sets z and w of the second register and leaves the other
    // three components alone.
    emit(Opcode::Mov, Following(FirstRegister(leaf), at(c) / 2).masked(HalfMask(at(c))),
         {from.component(sourceSize == 1 ? 0 : c)});
  }
}

// Three components take two instructions, with masks xyzw and xy. The destination is new, so
// writing row 0 cannot change an operand that row 1 still reads.
Source Emitter::computeDoubles(il::Operation operation, int size, std::initializer_list<DoubleOperand> sources) {
  const Value result = newTemp(DoubleType(size));
  for (int r = 0; r < RowCount(size); ++r) {
    std::vector<Source> rows;
    for (const DoubleOperand& source : sources) rows.push_back(source.row(r));
    emit(operation, Following(FirstRegister(result), r).masked(RowMask(r, size)), rows);
  }
  // A scalar serves both halves of the rows that it meets.
  return size == 1 ? Source(FirstRegister(result)).swizzled("xyxy") : Source(FirstRegister(result));
}

// Either side may still be a float or a scalar: the first is widened, the second is compared with
// each component.
Source EmitDoubleCompare(Emitter& out, il::Relation relation, const Value& left, const Value& right) {
  return Compare(out, relation, Read(out, Widened(out, left)), Read(out, Widened(out, right)));
}

// Where the target has no doubles, the operand comes back unconverted after the error, so that
// generation can go on.
Value EmitPrecisionConversion(Emitter& out, const TType& type, const Value& operand) {
  if (!out.options().doubleInstructions) {
    out.reportError("D_TO_F operation is not supported on this asic.");
    return operand;
  }
  if (type.highp == operand.type.highp) return operand;
  return type.highp ? Widen(out, type, operand) : Narrow(out, type, operand);
}

// An operator that is not handled gives an unwritten temporary, so the caller still receives a
// value of the expected type.
Value EmitDoubleUnary(Emitter& out, Operator op, const TType& type, const Value& operand) {
  switch (op) {
    case Negate: {
      // A product keeps the sign of a zero, which a difference from zero would lose.
      const ConstUnion minusOne = ConstUnion::from(BasicType::Float, -1);
      const DoubleOperand factor{DoubleConstants(out, &minusOne, 1), 1};
      return MapLeaves(out, type, operand, [&](const DoubleOperand& from, int size) {
        return out.computeDoubles(Opcode::DMul, size, {from, factor});
      });
    }
    case Fract:
      return MapLeaves(out, type, operand, [&](const DoubleOperand& from, int size) {
        return out.computeDoubles(Opcode::DFrc, size, {from});
      });
    default: out.reportError(kNotOnThisChip); return out.newTemp(type);
  }
}

Value EmitDoubleBinary(Emitter& out, Operator op, const TType& type, const Value& leftValue, const Value& rightValue) {
  // Widening both first lets the cases below assume packed doubles, even where one operand was a
  // float.
  const Value left = Widened(out, leftValue), right = Widened(out, rightValue);
  switch (op) {
    case MatrixTimesVector: return {type, Product(out, left, Read(out, right))};
    case MatrixTimesMatrix:
      // Column i of the result is the left matrix times column i of the right one.
      return BuildColumns(out, type, [&](int column) { return Product(out, left, ColumnOf(out, right, column)); });
    case VectorTimesMatrix: {
      const Value result = out.newTemp(type);
      const DoubleOperand row = Read(out, left);
      // Component c is the dot product of the vector with column c of the matrix.
      for (int c = 0; c < type.size; ++c)
        out.writeDoubles(result.member(c), DotProduct(out, row, ColumnOf(out, right, c)), 1);
      return result;
    }
    default: break;
  }
  // The leaf case needs no copy. A matrix is computed column by column, with a scalar operand
  // repeated for each.
  if (!type.isMatrix()) return {type, ComponentWise(out, op, type.size, Read(out, left), Read(out, right))};
  return BuildColumns(out, type, [&](int column) {
    return ComponentWise(out, op, type.size, ColumnOf(out, left, column), ColumnOf(out, right, column));
  });
}

}  // namespace vek::glsl
