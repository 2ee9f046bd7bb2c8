/*
 * Emits IL for GLSL's built-in functions and texture lookups. EmitBuiltIn first hands transposes,
 * operations with a binary form, doubles and integer clamps to their own emitters, then reads the
 * arguments as sources for the float code. FloatFunctions looks an operator up in the table of
 * single instructions and otherwise composes it from several. EmitTextureLookup packs the
 * coordinate and any extra value into one register, samples, and then registers the sampler's use
 * with the emitter.
 */
#include <numbers>

#include "glsl/codegen/operations.h"

namespace vek::glsl {
namespace {

using il::Opcode;
using il::Relation;
using il::Source;
using enum Operator;

constexpr double kPi = std::numbers::pi;
// Shared by division, both logarithms and the inverse square root, so that a zero argument is
// treated alike in all of them.
constexpr il::Control kInfinityAtZero = il::ZeroControl{il::ZeroMode::InfinityElseMax};
constexpr il::Operation kDivide = {Opcode::Div, kInfinityAtZero};

/// The functions of one argument that are one instruction.
struct Direct {
  Operator op;
  il::Operation operation;
  // Set for sine, cosine and tangent, whose argument goes through ReducePi before the instruction
  // itself.
  bool takesAngle = false;
};

// The plain `Exp` and `Log` opcodes are base 2, so GLSL's `exp` and `log` map to ExpE and LogE,
// and `exp2` and `log2` take the plain ones. An operator found here never reaches the switch in
// `call`.
constexpr Direct kDirect[] = {
    {Sin, Opcode::Sin, true},
    {Cos, Opcode::Cos, true},
    {Tan, Opcode::Tan, true},
    {Asin, Opcode::Asin},
    {Acos, Opcode::Acos},
    {Exp, Opcode::ExpE},
    {Log, {Opcode::LogE, kInfinityAtZero}},
    {Exp2, Opcode::Exp},
    {Log2, {Opcode::Log, kInfinityAtZero}},
    {Sqrt, Opcode::Sqrt},
    {InverseSqrt, {Opcode::Rsq, kInfinityAtZero}},
    {Abs, Opcode::Abs},
    {Sign, Opcode::Sgn},
    {Floor, Opcode::Flr},
    {Ceil, Opcode::Ceil},
    {Fract, Opcode::Frc},
    {Truncate, Opcode::Trunc},
    {DFdx, Opcode::Dsx},
    {Fwidth, Opcode::Fwidth},
};

/// The built-in functions of floats, on `size` components.
class FloatFunctions {
 public:
  FloatFunctions(Emitter& out, int size) : out_(out), size_(size) {}

  /// `width` is the size of the first argument.
  Source call(Operator op, int width, std::span<const Source> arguments) {
    const Source& x = arguments[0];
    if (const Direct* row = std::ranges::find(kDirect, op, &Direct::op); row != std::end(kDirect)) {
      return run(row->operation, row->takesAngle ? run(Opcode::ReducePi, x) : x);
    }
    // An argument of two components is read as `xy0`, so the components it doesn't have count as
    // zero and can't add to a length, distance or normal.
    const auto padded = [&](size_t i) { return arguments[i].swizzled(std::string("xyzw", width) + '0'); };

    switch (op) {
      case Radians: return run(Opcode::Mul, x, out_.number(kPi / 180));
      case Degrees: return run(Opcode::Mul, x, out_.number(180 / kPi));
      case Atan: return arcTangent(x, arguments.size() == 2 ? arguments[1] : il::kOne);
      case Pow: return run(Opcode::Pow, x, arguments[1]);
      // Targets without integer instructions get the same rounding composed from floors and
      // fractions.
      case Round: return out_.options().integerInstructions ? run(Opcode::RoundNearest, x) : roundToEven(x);
      // Computes x - y * floor(x / y), so the result takes the sign of y: for -1 and 3 the floor
      // is -1, and 3 - 1 gives 2.
      case Mod: return run(Opcode::Mad, -run(Opcode::Flr, run(kDivide, x, arguments[1])), arguments[1], x);
      case Clamp: return run(Opcode::Clamp, x, arguments[1], arguments[2]);
      // The instruction wants the weight first and then the value it leads to, which is the
      // reverse of GLSL's argument order.
      case Mix: return run(Opcode::Lrp, arguments[2], arguments[1], x);
      // GLSL passes the edge first, so the operands are swapped to ask whether the second argument
      // is at least the edge.
      case Step: return run({Opcode::Set, Relation::GreaterEqual}, arguments[1], x);
      case SmoothStep: return smoothStep(x, arguments[1], arguments[2]);
      case Length: return run(Opcode::Len, padded(0));
      case Distance: return run(Opcode::Dist, padded(0), padded(1));
      case Dot: return EmitDotProduct(out_, width, x, arguments[1]);
      case Cross: return run(Opcode::Crs, x, arguments[1]);
      case Normalize: return run({Opcode::Nrm, il::ZeroControl{il::ZeroMode::InfinityElseMax, width == 4}}, padded(0));
      case FaceForward: return run(Opcode::FaceForward, padded(2), padded(1), x);
      case Reflect: return run(Opcode::Reflect, padded(0), padded(1));
      case Refract: return refract(x, arguments[1], arguments[2]);
      // The window's y runs the other way.
      case DFdy: return -run(Opcode::Dsy, x);
      // The control holds the argument's size less one, so a three-component argument passes 2.
      case Noise: return run({Opcode::Noise, static_cast<il::Control>(width - 1)}, x);
      default: out_.reportError("unexpected operator"); return x;
    }
  }

 private:
  template <class... Sources>
  Source run(il::Operation operation, const Sources&... sources) {
    // Works on `size_` components, the size of the result and not of the argument. Code that needs
    // a single component goes through a second FloatFunctions of size 1, as in `refract`.
    return out_.compute(operation, size_, {sources...});
  }
  Source ifNegative(const Source& test, const Source& then, const Source& otherwise) {
    return run({Opcode::Cmp, Relation::Less}, test, then, otherwise);
  }

  /// The instruction is asked only for the first octant, where its series is accurate.
  Source arcTangent(const Source& y, const Source& x) {
    // For y = 1 and x = -1 the slope is 1 and the angle a quarter of pi. The first mirror leaves
    // it alone because width equals height, the second turns it into three quarters of pi, and y
    // being positive keeps the sign.
    const Source height = run(Opcode::Abs, y);
    const Source width = run(Opcode::Abs, x);
    const Source shorter = run(Opcode::Min, width, height);
    // Dividing the shorter side by the longer keeps the slope between 0 and 1. The zero mode
    // covers both arguments being 0, where the slope and so the angle become 0.
    const Source slope =
        run({Opcode::Div, il::ZeroControl{il::ZeroMode::Zero}}, shorter, run(Opcode::Max, width, height));
    Source angle = run(Opcode::Atan, slope);
    const auto mirror = [&](const Source& test, double sum) {
      angle = ifNegative(test, run(Opcode::Sub, out_.number(sum), angle), angle);
    };
    // Where height exceeds width the slope was taken upside down, and subtracting the angle from
    // half of pi undoes that. This has to come before the mirror for negative x, which expects the
    // full first-quadrant angle.
    mirror(run(Opcode::Sub, width, height), kPi / 2);
    // The form with one argument passes the constant one for x, which is never negative, so the
    // instructions for this mirror are left out.
    if (x != il::kOne) mirror(x, kPi);
    return ifNegative(y, -angle, angle);
  }

  Source roundToEven(const Source& x) {
    // Only a tie leaves no fraction after adding a half. For 2.5 the sum is 3, which is odd, so
    // `halfIfOdd` is 0.5 and `even` is 2; for 3.5 the sum is 4 and stays. For 2.3 the fraction is
    // 0.8, so `up`, which is 2, is taken.
    const Source shifted = run(Opcode::Add, x, out_.number(0.5));
    const Source up = run(Opcode::Flr, shifted);
    const Source halfIfOdd = run(Opcode::Frc, run(Opcode::Mul, up, out_.number(0.5)));
    const Source even = run(Opcode::Mad, halfIfOdd, out_.number(-2), up);
    return run({Opcode::Cmp, Relation::Equal}, run(Opcode::Frc, shifted), even, up);
  }

  Source smoothStep(const Source& low, const Source& high, const Source& x) {
    // The final `true` clamps t to the range from 0 to 1, without which the cubic below would run
    // past its ends. From 0 to 4 at 1, t is 0.25 and the result 0.0625 * 2.5, or 0.15625.
    const Source t = out_.compute(kDivide, size_, {run(Opcode::Sub, x, low), run(Opcode::Sub, high, low)}, true);
    const Source square = run(Opcode::Mul, t, t);
    const Source minusTwo = out_.number(-2);
    return run(Opcode::Mul, square, run(Opcode::Mad, t, minusTwo, out_.number(3)));
  }

  Source refract(const Source& incident, const Source& normal, const Source& eta) {
    FloatFunctions scalar(out_, 1);
    const Source cosine = EmitDotProduct(out_, size_, normal, incident);
    const Source sineSquared = scalar.run(Opcode::Mad, -cosine, cosine, il::kOne);
    // This is 1 - eta * eta * (1 - cosine * cosine). It is negative when no refracted ray exists,
    // and the last line then selects zero.
    const Source k = scalar.run(Opcode::Mad, -scalar.run(Opcode::Mul, eta, eta), sineSquared, il::kOne);
    // Both choices of the final select are computed, so the root is taken even where k is
    // negative; the absolute value keeps its argument valid there.
    const Source along = scalar.run(Opcode::Mad, eta, cosine, scalar.run(Opcode::Sqrt, k.abs()));
    return ifNegative(k, il::kZero, run(Opcode::Mad, -along, normal, run(Opcode::Mul, eta, incident)));
  }

  Emitter& out_;
  int size_;
};

// Each component is copied to its mirrored place in a fresh temporary, so the source stays whole
// while it is read. The loops run over the source's shape, and a matrix of 2 columns and 3 rows
// fills 3 columns of 2.
Value TransposeMatrix(Emitter& out, const TType& type, const Value& matrix) {
  const Value result = out.newTemp(type);
  for (int column = 0; column < matrix.type.columns; ++column) {
    for (int row = 0; row < matrix.type.size; ++row)
      out.copy(result.member(row).member(column), matrix.member(column).member(row));
  }
  return result;
}

Value EmitOuterProduct(Emitter& out, const TType& type, const Source& column, const Source& row) {
  const Value result = out.newTemp(type);
  for (int j = 0; j < type.columns; ++j)
    out.write(result.member(j), out.compute(Opcode::Mul, type.size, {column, row.broadcast(j)}));
  return result;
}

std::vector<Source> ReadEach(Emitter& out, std::span<const Value> leaves) {
  std::vector<Source> sources;
  for (const Value& leaf : leaves) sources.push_back(out.read(leaf));
  return sources;
}

/// The first `count` components of `front`, with `last` at `position`.
Source Joined(Emitter& out, const Source& front, int count, const Source& last, int position) {
  const Value joined = out.newTemp({BasicType::Float, 4});
  // The first write fills the register, with zeros after the front components, so it has to come
  // before `last` is put in place. With a count and position of 2 the result is x, y, last, 0.
  out.write(joined, front.swizzled(std::string("xyzw", count) + '0'));
  out.write(joined.member(position), last);
  return joined.source;
}

Source FilteredLookup(Emitter& out, BasicType sampler, TextureLookup lookup, std::span<const Source> sources) {
  Source coordinate = sources[0];
  if (lookup.projective) {
    // The divide comes before the negation, so a negated coordinate has to be in a register.
    if (coordinate.negate) coordinate = out.compute(Opcode::Mov, 4, {coordinate});
    coordinate.divide = il::Divide::ByW;
  }
  const bool shadow = sampler == BasicType::Sampler1DShadow || sampler == BasicType::Sampler2DShadow ||
                      sampler == BasicType::Sampler2DRectShadow;
  const il::SampleControl control = {.explicitLod = lookup.level == TextureLookup::Level::Explicit,
                                     .shadow = shadow ? il::ShadowMode::Always : il::ShadowMode::Never};
  switch (lookup.level) {
    case TextureLookup::Level::Implicit: return out.compute({Opcode::Sample, control}, 4, {coordinate});
    case TextureLookup::Level::Gradients:
      return out.compute({Opcode::SampleGrad, control}, 4, {coordinate, sources[1], sources[2]});
    // Bias and explicit level share this opcode, with the value in the second source; only
    // `explicitLod` in the control tells them apart.
    default: return out.compute({Opcode::SampleLodBias, control}, 4, {coordinate, sources[1]});
  }
}

}  // namespace

Value EmitBuiltIn(Emitter& out, Operator op, const TType& type, std::span<const Value> arguments) {
  const Value& first = arguments.front();
  if (op == Transpose) return TransposeMatrix(out, type, first);
  // This test stands before the one for doubles, so products, minima, maxima and comparisons go to
  // EmitBinary whatever their type.
  if (op == Multiply || op == Min || op == Max || RelationOf(op)) return EmitBinary(out, op, type, first, arguments[1]);
  if (first.type.highp) return EmitDoubleUnary(out, op, type, first);
  // The float Clamp instruction doesn't serve integers, so the value is raised to the lower bound
  // and then cut to the upper one.
  if (op == Clamp && out.isWord(type.basic)) {
    return EmitBinary(out, Min, type, EmitBinary(out, Max, type, first, arguments[1]), arguments[2]);
  }

  const std::vector<Source> sources = ReadEach(out, arguments);
  if (op == OuterProduct) return EmitOuterProduct(out, type, sources[0], sources[1]);
  if (op == Any || op == All) return {type, EmitComponentReduce(out, op == All, first.type.size, sources[0])};
  // The two sizes differ for functions such as `length`, where a three-component argument gives a
  // width of 3 and a result size of 1.
  return {type, FloatFunctions(out, type.size).call(op, first.type.size, sources)};
}

Value EmitTextureLookup(Emitter& out, Operator op, TextureLookup lookup, const TType& type,
                        std::span<const Value> arguments) {
  const Value& sampler = arguments.front();
  // The sampler is left out, so `sources[0]` is the coordinate, which is `arguments[1]`.
  const std::vector<Source> sources = ReadEach(out, arguments.subspan(1));
  const auto fetch = [&](Opcode opcode, const Source& coordinate) { return out.compute(opcode, 4, {coordinate}); };

  Source texel;
  switch (op) {
    case Texture: texel = FilteredLookup(out, sampler.type.basic, lookup, sources); break;
    case TextureChromaKey: texel = fetch(Opcode::Sample, Joined(out, sources[0], 3, sources[1], 3)); break;
    case TextureMultisample:
      // The sample index is an integer but shares a float register with the coordinate, so it is
      // converted before it goes into the third component.
      texel = fetch(Opcode::SampleMs, Joined(out, sources[0], 2,
                                             EmitConversion(out, BasicType::Int, BasicType::Float, 1, sources[1]), 2));
      break;
    case TexelFetch:
      // The level goes into the fourth component whatever the coordinate's size, and is zero when
      // the call gives none.
      texel = fetch(Opcode::FetchTexel,
                    Joined(out, sources[0], arguments[1].type.size, sources.size() == 2 ? sources[1] : il::kZero, 3));
      break;
    default: texel = fetch(Opcode::FetchTexel, out.compute(Opcode::FToI, 1, {sources[0]}).swizzled("x0")); break;
  }
  out.useSampler(sampler);
  // The texel feeds a kill, so this lookup can end the fragment and mustn't be dropped even if its
  // result goes unused.
  if (op == TextureChromaKey) {
    out.flow(Opcode::Kill, {texel});
    out.useSampler(sampler);
  }
  return {type, texel};
}

}  // namespace vek::glsl
