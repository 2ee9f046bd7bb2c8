// Float arithmetic, selection and the operations that combine a vector's components.
#include <cfloat>
#include <cmath>

#include "jit/interp/lane_access.h"

namespace vek::jit::interp {
namespace {

using il::Opcode;

/// What a division, reciprocal or normalisation gives for an operand of zero.
uint32_t AtZero(const IlInstruction& instruction) {
  // Values are kept as bit patterns. FloatMax takes the first whatever its own number is; the
  // other modes index the table directly and so must be below 4.
  constexpr uint32_t kValues[] = {0x7F7FFFFF, 0, 0x7F800000, 0x7F800000};
  return kValues[il::ZeroControl::from(instruction.control).mode == il::ZeroMode::FloatMax
                     ? 0
                     : static_cast<unsigned>(il::ZeroControl::from(instruction.control).mode)];
}

// The flag is read from the instruction by Mul, Mad and DotProduct. Lrp, Crs and Dst call
// il::Product directly, so that control does not reach them.
float Multiply(float a, float b, bool ieee) { return ieee ? a * b : il::Product(a, b); }

/// Per lane: the dot product of the first `n` places of two sources.
Lanes Dot(const SourceValues& a, const SourceValues& b, unsigned n, bool ieee = false) {
  Lanes out{};
  for (unsigned l = 0; l < kLanes; ++l) {
    float sum = 0;
    // The terms are added from the first place to the last; another order could round differently.
    for (unsigned k = 0; k < n; ++k) sum += Multiply(F(a[k][l]), F(b[k][l]), ieee);
    out[l] = B(sum);
  }
  return out;
}

template <class Op>
IlFlow Unary(IlInterpreter& in, const IlInstruction& ins, Op op) {
  // Lanes carry raw bits, so F and B only reinterpret them around the operation. Lanewise passes
  // three operands whatever the source count, hence the unnamed ones.
  return Lanewise<1>(in, ins, [&](uint32_t a, uint32_t, uint32_t) { return B(op(F(a))); });
}
template <class Op>
IlFlow Binary(IlInterpreter& in, const IlInstruction& ins, Op op) {
  return Lanewise<2>(in, ins, [&](uint32_t a, uint32_t b, uint32_t) { return B(op(F(a), F(b))); });
}
template <class Op>
IlFlow Ternary(IlInterpreter& in, const IlInstruction& ins, Op op) {
  return Lanewise<3>(in, ins, [&](uint32_t a, uint32_t b, uint32_t c) { return B(op(F(a), F(b), F(c))); });
}

IlFlow Abs(IlInterpreter& in, const IlInstruction& ins) {
  return Unary(in, ins, [](float a) { return std::fabs(a); });
}
IlFlow Add(IlInterpreter& in, const IlInstruction& ins) {
  return Binary(in, ins, [](float a, float b) { return a + b; });
}
IlFlow Sub(IlInterpreter& in, const IlInstruction& ins) {
  return Binary(in, ins, [](float a, float b) { return a - b; });
}
IlFlow Mul(IlInterpreter& in, const IlInstruction& ins) {
  const bool ieee = il::IeeeProducts(ins.control);
  return Binary(in, ins, [=](float a, float b) { return Multiply(a, b, ieee); });
}
IlFlow Mad(IlInterpreter& in, const IlInstruction& ins) {
  const bool ieee = il::IeeeProducts(ins.control);
  return Ternary(in, ins, [=](float a, float b, float c) { return Multiply(a, b, ieee) + c; });
}
IlFlow Lrp(IlInterpreter& in, const IlInstruction& ins) {
  // The first source is the weight of the second: weight 0.25 between 8 and 4 gives 2 + 3 = 5.
  return Ternary(in, ins, [](float a, float b, float c) { return il::Product(a, b) + il::Product(1.0f - a, c); });
}
IlFlow Clamp(IlInterpreter& in, const IlInstruction& ins) {
  return Ternary(in, ins, [](float a, float low, float high) {
    // The upper bound is applied last, so it wins when the bounds cross: 3 clamped to low 5 and
    // high 2 gives 2. A NaN in the first source fails both comparisons and passes through.
    const float r = a < low ? low : a;
    return r > high ? high : r;
  });
}
IlFlow ClampColor(IlInterpreter& in, const IlInstruction& ins) {
  // The comparison is written so that a NaN fails it and gives 0.
  return Unary(in, ins, [](float a) { return a > 0 ? (a < 1 ? a : 1.0f) : 0.0f; });
}

/// Without the float mode or the instruction's control a NaN loses every comparison, so the second source wins; with
/// either a NaN loses to a number, and of two NaNs the first stays.
template <bool Maximum>
IlFlow MinMax(IlInterpreter& in, const IlInstruction& ins) {
  const bool numbersWin = FloatMode(in) || il::NumbersBeatNan(ins.control);
  // The chosen source is returned as its bits. On equal values Max keeps the first and Min the
  // second, which shows only for zeros of different sign.
  return Lanewise<2>(in, ins, [&](uint32_t a, uint32_t b, uint32_t) {
    if (numbersWin) {
      if (IsNan(b)) return a;
      if (IsNan(a)) return b;
    }
    if constexpr (Maximum) return F(a) >= F(b) ? a : b;
    return F(a) < F(b) ? a : b;
  });
}

IlFlow Mov(IlInterpreter& in, const IlInstruction& ins) {
  // The bits pass through without a float operation, so integers held in registers are not altered
  // by this step.
  return Lanewise<1>(in, ins, [](uint32_t a, uint32_t, uint32_t) { return a; });
}
IlFlow Mova(IlInterpreter& in, const IlInstruction& ins) {
  // Only the half is added and the fraction stays: 1.7 leaves here as 2.2.
  const bool rounds = ins.control & il::kMovaRounds;
  return Unary(in, ins, [&](float a) { return rounds ? a + 0.5f : a; });
}

/// `cmov` leaves the destination alone, saturation and all, in the lanes whose first source is zero.
IlFlow Cmov(IlInterpreter& in, const IlInstruction& ins) {
  // Both sources are read before the first store, so the destination may be one of them.
  const SourceValues a = FetchSource(in, ins, 0), b = FetchSource(in, ins, 1);
  // Despite its name this is a copy of the disabled mask, nonzero for lanes that do not run; it is
  // what the mask is restored to after each component.
  const Lanes enabled = in.disabled;
  for (unsigned c = 0; c < 4; ++c) {
    const il::WriteMode mode = ins.dest.mode(c);
    if (mode == il::WriteMode::Keep) continue;
    if (mode != il::WriteMode::Write) {
      // Components that the mode sets to a constant ignore the condition and are written in every
      // lane that runs.
      StoreResult(in, ins, mode == il::WriteMode::One ? kOneLanes : kZeroLanes, c, false);
      continue;
    }
    // The mask is widened for one store so that StoreResult spares the lanes whose condition is
    // zero. Negative zero equals zero here and spares the lane; a NaN does not, so that lane is
    // written.
    for (unsigned l = 0; l < kLanes; ++l) in.disabled[l] = enabled[l] || F(a[c][l]) == 0.0f;
    StoreResult(in, ins, b[c], c);
    // Restored at once, since a constant component that follows, and the next instructions, need
    // the mask that flow control set.
    in.disabled = enabled;
  }
  return IlFlow::Next;
}
IlFlow CmovLogical(IlInterpreter& in, const IlInstruction& ins) {
  // The condition is tested as bits, unlike in Cmov: negative zero is nonzero here and selects the
  // second source.
  return Lanewise<3>(in, ins, [](uint32_t a, uint32_t b, uint32_t c) { return a ? b : c; });
}

IlFlow Mod(IlInterpreter& in, const IlInstruction& ins) {
  return Binary(in, ins, [](float a, float b) {
    // The result takes the sign of the dividend: -5.5 by 2 gives -1.5, and 5.5 by -2 gives 1.5.
    return static_cast<float>(std::fmod(static_cast<double>(a), static_cast<double>(b)));
  });
}

IlFlow Div(IlInterpreter& in, const IlInstruction& ins) {
  const uint32_t atZero = AtZero(ins);
  const bool floatMode = FloatMode(in);
  return Lanewise<2>(in, ins, [&](uint32_t a, uint32_t b, uint32_t) {
    if (!IsZero(b)) return B(F(a) / F(b));
    // Zero by zero is a NaN only in the float mode; otherwise it takes the control's value like
    // any other dividend.
    if (floatMode && IsZero(a)) return kDefaultNan;
    // Only the dividend's sign counts, and it is applied to the bits: -1 by zero under FloatMax
    // gives 0xFF7FFFFF.
    return IsNegative(a) ? atZero ^ 0x80000000 : atZero;
  });
}

template <unsigned N>
IlFlow DotProduct(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0), b = FetchSource(in, ins, 1);
  // One value per lane serves all the written components; the sources are read beforehand and so
  // may overlap the destination.
  return Uniform(in, ins, [&] { return Dot(a, b, N, il::IeeeProducts(ins.control)); });
}

IlFlow Dp2Add(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0), b = FetchSource(in, ins, 1), c = FetchSource(in, ins, 2);
  return Uniform(in, ins, [&] {
    Lanes out = Dot(a, b, 2);
    // The addend is place 2 of the third source, after its swizzle. The control is not consulted
    // for the products, so Dot uses il::Product.
    for (unsigned l = 0; l < kLanes; ++l) out[l] = B(F(out[l]) + F(c[2][l]));
    return out;
  });
}

/// The rows of a matrix operand: the register and those that follow it, read with its swizzle.
SourceValues MatrixRow(IlInterpreter& in, const IlInstruction& ins, unsigned s, unsigned row) {
  // Works on a copy because the instruction belongs to the program and is run again by later
  // batches. Only the index moves, so the swizzle and the rest of the source hold for every row:
  // index 5 with row 2 reads register 7.
  IlInstruction shifted = ins;
  JitSource& source = shifted.source[s];
  source.operand = source.operand.withIndex(source.operand.index() + row);
  return FetchSource(in, shifted, s);
}

IlFlow Mmul(IlInterpreter& in, const IlInstruction& ins) {
  const auto shape = il::MatrixControl::from(ins.control);
  const SourceValues a = FetchSource(in, ins, 0);
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    // Component c is the vector's product with row c, so a matrix of three rows has no value for
    // w.
    if (c >= shape.rows()) return std::nullopt;
    return Dot(a, MatrixRow(in, ins, 1, c), shape.rowLength());
  });
}

IlFlow Transpose(IlInterpreter& in, const IlInstruction& ins) {
  // All four rows are read before the first is stored; otherwise a matrix transposed onto itself
  // would read registers already overwritten.
  std::array<SourceValues, 4> rows;
  for (unsigned r = 0; r < 4; ++r) rows[r] = MatrixRow(in, ins, 0, r);
  for (unsigned r = 0; r < 4; ++r) {
    IlInstruction row = ins;
    row.dest.operand = ins.dest.operand.withIndex(ins.dest.operand.index() + r);
    // Component c of result row r is component r of source row c: z of row 1 comes from y of row
    // 2.
    StoreComponents(in, row, [&](unsigned c) -> std::optional<Lanes> { return rows[c][r]; });
  }
  return IlFlow::Next;
}

IlFlow Det(IlInterpreter& in, const IlInstruction& ins) {
  std::array<SourceValues, 4> rows;
  for (unsigned r = 0; r < 4; ++r) rows[r] = MatrixRow(in, ins, 0, r);
  return Uniform(in, ins, [&] {
    Lanes out{};
    for (unsigned l = 0; l < kLanes; ++l) {
      // The determinant is summed over all 24 orders of the columns. The order must start sorted,
      // because next_permutation stops after the last one in sequence.
      std::array<unsigned, 4> columns{0, 1, 2, 3};
      float sum = 0;
      do {
        float term = 1;
        for (unsigned i = 0; i < 4; ++i) {
          term *= F(rows[i][columns[i]][l]);
          // The sign flips once for each pair of columns out of order. The order 1, 0, 2, 3 has
          // one such pair, so its product is subtracted.
          for (unsigned j = 0; j < i; ++j) term = columns[j] > columns[i] ? -term : term;
        }
        sum += term;
      } while (std::next_permutation(columns.begin(), columns.end()));
      out[l] = B(sum);
    }
    return out;
  });
}

IlFlow Crs(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0), b = FetchSource(in, ins, 1);
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    if (c == 3) return std::nullopt;
    // The other two components in cyclic order: x takes i = 1 and j = 2, giving a.y * b.z - a.z *
    // b.y; y takes 2 and 0.
    const unsigned i = (c + 1) % 3, j = (c + 2) % 3;
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l)
      out[l] = B(il::Product(F(a[i][l]), F(b[j][l])) - il::Product(F(a[j][l]), F(b[i][l])));
    return out;
  });
}

IlFlow Dst(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0), b = FetchSource(in, ins, 1);
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l) {
      // The result is (1, a.y * b.y, a.z, b.w); z and w are copied as bits.
      out[l] = c == 0 ? kOneBits : c == 1 ? B(il::Product(F(a[1][l]), F(b[1][l]))) : c == 2 ? a[2][l] : b[3][l];
    }
    return out;
  });
}

/// The length of the four-component difference of two sources, or of one.
IlFlow Length(IlInterpreter& in, const IlInstruction& ins, bool difference) {
  SourceValues a = FetchSource(in, ins, 0);
  // The difference replaces the first source in place, so one path serves both. All four
  // components count: a difference of (3, 4, 0, 0) sums to 25 and gives 5, and a w that is not
  // zero adds to it.
  if (difference) {
    const SourceValues b = FetchSource(in, ins, 1);
    for (unsigned k = 0; k < 4; ++k) {
      for (unsigned l = 0; l < kLanes; ++l) a[k][l] = B(F(a[k][l]) - F(b[k][l]));
    }
  }
  return Uniform(in, ins, [&] {
    Lanes out = Dot(a, a, 4);
    for (uint32_t& v : out) v = B(std::sqrt(F(v)));
    return out;
  });
}
IlFlow Len(IlInterpreter& in, const IlInstruction& ins) { return Length(in, ins, false); }
IlFlow Dist(IlInterpreter& in, const IlInstruction& ins) { return Length(in, ins, true); }

IlFlow Nrm(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0);
  // The control decides only which components make up the length; all four are scaled below, w
  // included.
  const Lanes square = Dot(a, a, il::ZeroControl::from(ins.control).fourComponents ? 4 : 3);
  Lanes scale;
  // The square can be zero by underflow though the components are not: 1e-30 squared is too small
  // for a float. The value chosen for zero then becomes the scale.
  for (unsigned l = 0; l < kLanes; ++l) scale[l] = IsZero(square[l]) ? AtZero(ins) : B(1.0f / std::sqrt(F(square[l])));
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l) out[l] = B(F(a[c][l]) * F(scale[l]));
    return out;
  });
}

IlFlow FaceForward(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0), b = FetchSource(in, ins, 1), e = FetchSource(in, ins, 2);
  const Lanes d = Dot(a, b, 4);
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    Lanes out;
    // The test is strict, so a dot product of zero or NaN also gives the negated third source.
    // Flipping the sign bit negates without arithmetic.
    for (unsigned l = 0; l < kLanes; ++l) out[l] = F(d[l]) < 0.0f ? e[c][l] : e[c][l] ^ 0x80000000;
    return out;
  });
}

IlFlow Reflect(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0), b = FetchSource(in, ins, 1);
  const Lanes d = Dot(a, b, 4);
  // Without the flag the second source is taken to have length one. With it the first source is
  // multiplied by the second's squared length instead of dividing, so the result is longer by that
  // factor: (1, -1) against (0, 2) gives (4, 4), against (0, 1) it gives (1, 1).
  const Lanes k = ins.control & il::kReflectUnnormalized ? Dot(b, b, 4) : kOneLanes;
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l) out[l] = B(F(k[l]) * F(a[c][l]) + -2.0f * F(d[l]) * F(b[c][l]));
    return out;
  });
}

}  // namespace

// Fills the entries that RunInstructions looks up by opcode and leaves the others as they are. A
// new float operation needs its line here, or its entry is not set by this function.
void InstallFloatHandlers(IlInterpreter& interpreter) {
  const struct {
    Opcode opcode;
    IlHandler handler;
  } kHandlers[] = {
      {Opcode::Abs, Abs},
      {Opcode::Add, Add},
      {Opcode::Sub, Sub},
      {Opcode::Mul, Mul},
      {Opcode::Mad, Mad},
      {Opcode::Lrp, Lrp},
      {Opcode::Max, MinMax<true>},
      {Opcode::Min, MinMax<false>},
      {Opcode::Clamp, Clamp},
      {Opcode::ClampColor, ClampColor},
      {Opcode::Mov, Mov},
      {Opcode::InvariantMov, Mov},
      {Opcode::Mova, Mova},
      {Opcode::Cmov, Cmov},
      {Opcode::CmovLogical, CmovLogical},
      {Opcode::Mod, Mod},
      {Opcode::Div, Div},
      {Opcode::Dp2, DotProduct<2>},
      {Opcode::Dp3, DotProduct<3>},
      {Opcode::Dp4, DotProduct<4>},
      {Opcode::Dp2Add, Dp2Add},
      {Opcode::Mmul, Mmul},
      {Opcode::Transpose, Transpose},
      {Opcode::Det, Det},
      {Opcode::Crs, Crs},
      {Opcode::Dst, Dst},
      {Opcode::Len, Len},
      {Opcode::Dist, Dist},
      {Opcode::Nrm, Nrm},
      {Opcode::FaceForward, FaceForward},
      {Opcode::Reflect, Reflect},
  };
  for (const auto& [opcode, handler] : kHandlers) interpreter.handlers[static_cast<unsigned>(opcode)] = handler;
}

}  // namespace vek::jit::interp
