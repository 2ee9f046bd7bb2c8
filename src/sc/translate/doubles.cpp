#include <algorithm>
#include <bit>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"
#include "sc/translate/recipes.h"

namespace vek::sc {
namespace {

using il::Opcode;

/// A register holds two doubles, each low word first: one in x and y, the other in z and w.
constexpr ChannelSet kHalves[] = {ChannelSet("xy"), ChannelSet("zw")};

/// Reads the words of the double that a half of the instruction works on at positions x and y, and leaves them in the
/// half's own channels too.
Swizzle HalfSwizzle(int low) { return {low, low + 1, low, low + 1}; }

Value DoubleConstant(double value) {
  const auto words = std::bit_cast<std::array<uint32_t, 2>>(value);
  const Literal low{LiteralType::Int, words[0]}, high{LiteralType::Int, words[1]};
  return LiteralVector{low, high, low, high};
}

/// One half of a double-precision instruction: the double operations compute one double each.
class Half {
 public:
  Half(InstructionQueue& queue, int half) : lanes_(queue, kHalves[half]), low_(2 * half) {}

  const Lanes& lanes() const { return lanes_; }
  int low() const { return low_; }

  /// The double in the channels of this half that `words` names.
  Value pick(const Value& words) const { return words.swizzled(HalfSwizzle(low_)); }
  /// The word in the first channel of this half.
  Value word(const Value& words) const { return words[low_]; }

  Value op(Op op, std::initializer_list<Value> sources) const { return pick(lanes_.op(op, sources)); }

  /// -1 where the relation holds, else 0; the hardware's compare leaves 0.0 there and 1.0 elsewhere.
  Value compare(Op predicateSet, bool holds, const Value& a, const Value& b) const {
    const Value outcome = lanes_.op(predicateSet, {a, b});
    return lanes_.op(holds ? Op::SETE_DX10 : Op::SETNE_DX10, {outcome, 0.0f});
  }

  /// The divisor's fraction, in [0.5, 1), has a float reciprocal whatever the divisor's size. Two steps of Newton's
  /// method double that reciprocal's bits twice, its exponent is then put back, and a last step corrects the quotient.
  /// A divisor of zero or infinity has a fraction of the same, whose reciprocal gives the quotient at once.
  Value divide(const Value& a, const Value& b) const {
    const Lanes all = lanes_.on(ChannelSet::all()), single = lanes_.single();
    const Value parts = all.op(Op::FREXP_64, {b});
    const Value fraction = parts.swizzled("zwzw"), exponent = parts[kX];
    const Value guess = single.op(Op::RECIP_IEEE, {single.op(Op::FLT64_TO_FLT32, {fraction})});
    const Value unusual = single.add(single.add(guess.absolute(), -1.5f).absolute(), -0.75f);

    Value reciprocal = op(Op::FLT32_TO_FLT64, {guess});
    const Value direct = op(Op::MUL_64, {a, reciprocal});
    for (int step = 0; step < 2; ++step) {
      const Value error = op(Op::MULADD_64, {-fraction, reciprocal, DoubleConstant(1)});
      reciprocal = op(Op::MULADD_64, {reciprocal, error, reciprocal});
    }
    reciprocal = op(Op::LDEXP_64, {reciprocal, single.op(Op::SUBi, {Value::integer(0), exponent})});
    const Value quotient = op(Op::MUL_64, {a, reciprocal});
    const Value remainder = op(Op::MULADD_64, {-b, quotient, a});
    const Value corrected = op(Op::MULADD_64, {remainder, reciprocal, quotient});
    return pick(lanes_.select(il::Relation::Greater, unusual, direct, corrected));
  }

 private:
  Lanes lanes_;
  int low_;
};

class DoubleTranslator {
 public:
  DoubleTranslator(InstructionQueue& queue, OperandTranslator& operands, const il::Instruction& instruction)
      : queue_(queue), operands_(operands), instruction_(instruction) {}

  void run() {
    const il::Dest& dest = instruction_.dest;
    if (!queue_.graph().target().executesDoubles() || dest.saturate || dest.shift != il::Shift::None) fail();
    const bool widens = instruction_.opcode == Opcode::FToD;
    for (size_t i = 0; i < instruction_.sources().size(); ++i)
      words_[i] = widens ? withModifiers(i) : readWords(instruction_.source[i]);

    if (instruction_.opcode == Opcode::DFrexp) return write(ChannelSet::all(), frexp());
    // A half that writes a register that the other half still reads waits for it.
    std::array<std::optional<Value>, 2> results;
    for (int half = 0; half < 2; ++half) {
      if (!kHalves[half].meets(ChannelSet::fromBits(dest.resultMask()))) continue;
      results[half] = compute(Half(queue_, half));
      if (!readsDestination()) write(kHalves[half], *std::exchange(results[half], std::nullopt));
    }
    for (int half = 0; half < 2; ++half) {
      if (results[half]) write(kHalves[half], *results[half]);
    }
  }

 private:
  [[noreturn]] void fail() const { queue_.graph().context().raiseError(CompileError::UnsupportedOperation); }

  /// The words the swizzle picks. Negation and absolute value apply to whole doubles, as the high word's say.
  Value readWords(il::Source source) const {
    if (source.hasArithmeticModifier()) fail();
    source.absolute = false;
    source.negate = 0;
    return operands_.read(source, ChannelSet::all(), il::DataType::Double);
  }

  /// The float source of a widening keeps the float modifiers it may carry.
  Value withModifiers(size_t i) const {
    return operands_.read(instruction_.source[i], ChannelSet::all(), il::DataType::Float);
  }

  bool readsDestination() const {
    const il::Register& to = instruction_.dest.reg;
    return std::ranges::any_of(instruction_.sources(), [&](const il::Source& source) {
      return source.reg.type == to.type && (source.reg.number == to.number || source.reg.relative || to.relative);
    });
  }

  Value source(const Half& half, size_t i) const {
    Value value = half.pick(words_[i]);
    value.abs = instruction_.source[i].absolute;
    value.neg = (instruction_.source[i].negate >> (half.low() + 1) & 1) != 0;
    return value;
  }

  Value compute(const Half& half) const {
    const auto a = [&] { return source(half, 0); };
    const auto b = [&] { return source(half, 1); };
    switch (instruction_.opcode) {
      case Opcode::DAdd: return half.op(Op::ADD_64, {a(), b()});
      case Opcode::DMul: return half.op(Op::MUL_64, {a(), b()});
      case Opcode::DMad: return half.op(Op::MULADD_64, {a(), b(), source(half, 2)});
      case Opcode::DDiv: return half.divide(a(), b());
      case Opcode::DFrc: return half.op(Op::FRACT_64, {a()});
      case Opcode::DLdexp: return half.op(Op::LDEXP_64, {a(), half.word(words_[1])});
      case Opcode::FToD: return half.op(Op::FLT32_TO_FLT64, {half.word(words_[0])});
      case Opcode::DToF: return half.lanes().op(Op::FLT64_TO_FLT32, {a()});
      case Opcode::DEq: return half.compare(Op::PRED_SETE_64, true, a(), b());
      case Opcode::DNe: return half.compare(Op::PRED_SETE_64, false, a(), b());
      case Opcode::DGe: return half.compare(Op::PRED_SETGE_64, true, a(), b());
      case Opcode::DLt: return half.compare(Op::PRED_SETGT_64, true, b(), a());
      default: fail();
    }
  }

  /// The exponent of the double in a's x and y goes to x and y, its fraction to z and w.
  Value frexp() const { return Lanes(queue_, ChannelSet::all()).op(Op::FREXP_64, {source(Half(queue_, 0), 0)}); }

  /// Double operations write whole halves, so a part of one goes through a move.
  void write(ChannelSet half, const Value& result) {
    const ChannelSet wanted = half & ChannelSet::fromBits(instruction_.dest.resultMask());
    const Value stored = wanted == half ? result : Lanes(queue_, wanted).op(Op::MOV_V, {result});
    operands_.write(instruction_.dest, half, stored);
  }

  InstructionQueue& queue_;
  OperandTranslator& operands_;
  const il::Instruction& instruction_;
  std::array<Value, 3> words_{0.0f, 0.0f, 0.0f};
};

}  // namespace

void TranslateDoubles(InstructionQueue& queue, OperandTranslator& operands, const il::Instruction& instruction) {
  DoubleTranslator(queue, operands, instruction).run();
}

}  // namespace vek::sc
