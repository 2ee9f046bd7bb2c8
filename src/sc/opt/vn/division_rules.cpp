#include "sc/opt/vn/division_rules.h"

#include <optional>

#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"
#include "sc/targets/target_compiler.h"

// Unsigned division and remainder by a constant become shifts and a multiply by a magic number. The translation
// leaves each division with its general result beside it, which the instruction becomes when the divisor is not known.
namespace vek::sc {

int CeilLog2(uint32_t value) {
  for (int k = 0; k < 32; ++k) {
    if (static_cast<uint64_t>(value) <= (uint64_t{1} << k)) return k;
  }
  return 32;
}

DivisionMagic ComputeDivisionMagic(uint32_t d, int bits) {
  DivisionMagic magic;
  magic.log = CeilLog2(d);
  if (d == (uint64_t{1} << magic.log)) {
    magic.powerOfTwo = true;
    return magic;
  }
  const int l = magic.log;
  const uint64_t excess = ((uint64_t{1} << l) - d) << 32;
  uint64_t low = (uint64_t{1} << 32) + excess / d;
  uint64_t high = (uint64_t{1} << 32) + (excess + (uint64_t{1} << (l - bits + 32))) / d;
  int shift = l;
  while (shift > 0 && low / 2 < high / 2) {
    low /= 2;
    high /= 2;
    --shift;
  }
  magic.multiplier = high;
  magic.shift = shift;
  return magic;
}

namespace {

constexpr int kRebuilt = 0, kSettled = 1, kNothing = 2;

IROperand IntLiteral(FlowGraph& graph, uint32_t value) {
  return graph.literals.operandFor(Splat(Literal{LiteralType::Int, value}));
}

/// Builds the steps of a rewrite in front of the instruction, each a value of its own. An operation of the scalar
/// unit takes one instruction for each channel.
class StepWriter {
 public:
  explicit StepWriter(ValueNumberRecord& record) : record_(record), inst_(record.instruction()) {}

  IRInst* step(Op op, const IROperand& a, const IROperand& b) {
    FlowGraph& graph = inst_.graph();
    if (graph.context().opcode(op).channelUse != ChannelUse::Scalar) {
      IRInst* whole = graph.newInst(op);
      whole->setNewTempDest(WriteMask(inst_.writtenChannels()));
      whole->setSource(1, a);
      whole->setSource(2, b);
      place(whole);
      return whole;
    }
    IRInst* last = nullptr;
    for (int c : inst_.writtenChannels()) {
      IRInst* part = graph.newInst(op);
      part->setNewTempDest(WriteMask::only(c));
      part->setSource(1, a.swizzled(Swizzle::replicate(c)));
      part->setSource(2, b.swizzled(Swizzle::replicate(c)));
      if (last) part->setPrevValue(last);
      place(part);
      last = part;
    }
    return last;
  }
  IRInst* step(Op op, const IROperand& a, uint32_t constant) {
    return step(op, a, IntLiteral(inst_.graph(), constant));
  }

  IROperand read(IRInst* value) const { return IROperand(value, Swizzle::inPlace(inst_.writtenChannels())); }

  /// The instruction becomes a copy of the last step.
  void finish(IRInst* last) { record_.rewriteAsMoveFrom(last, Swizzle::inPlace(inst_.writtenChannels()), false); }

 private:
  void place(IRInst* step) {
    inst_.block()->insertBefore(&inst_, step);
    record_.numbering().recordOf(*step);
  }

  ValueNumberRecord& record_;
  IRInst& inst_;
};

bool TargetRuns(const ValueNumberRecord& r, std::initializer_list<Op> ops) {
  for (Op op : ops) {
    if (!r.graph().target().acceptsOpcode(op)) return false;
  }
  return true;
}

/// The dividend as the instruction reads it.
IROperand Dividend(const IRInst& inst) { return inst.source(1); }

/// Makes the instruction n / d, the steps in front of it.
bool ExpandDivision(ValueNumberRecord& r, uint32_t d) {
  IRInst& inst = r.instruction();
  DivisionMagic magic = ComputeDivisionMagic(d, 32);
  StepWriter steps(r);
  if (magic.powerOfTwo) {
    if (!TargetRuns(r, {Op::LSHR_INT})) return false;
    steps.finish(steps.step(Op::LSHR_INT, Dividend(inst), static_cast<uint32_t>(magic.log)));
    return true;
  }
  if (!TargetRuns(r, {Op::LSHR_INT, Op::MULHI_UINT, Op::SUBi, Op::ADDi})) return false;
  const bool even = magic.multiplier > (uint64_t{1} << 32) && (d & 1) == 0;
  // An even divisor: shift its factors of two out first, and the multiplier fits in 32 bits.
  const int p = even ? CeilLog2(d & (0u - d)) : 0;
  const IROperand n =
      even ? steps.read(steps.step(Op::LSHR_INT, Dividend(inst), static_cast<uint32_t>(p))) : Dividend(inst);
  if (even) magic = ComputeDivisionMagic(d >> p, 32 - p);
  const uint32_t low = static_cast<uint32_t>(magic.multiplier);
  if (magic.multiplier <= (uint64_t{1} << 32) || even) {
    IRInst* high = steps.step(Op::MULHI_UINT, n, low);
    steps.finish(magic.shift == 0 ? high
                                  : steps.step(Op::LSHR_INT, steps.read(high), static_cast<uint32_t>(magic.shift)));
    return true;
  }
  // A 33-bit multiplier: ((n - a) / 2 + a) >> (l - 1), where a is the high product of n and its low 32 bits.
  const IROperand a = steps.read(steps.step(Op::MULHI_UINT, n, low));
  IRInst* difference = steps.step(Op::SUBi, n, a);
  IRInst* half = steps.step(Op::LSHR_INT, steps.read(difference), 1);
  IRInst* sum = steps.step(Op::ADDi, steps.read(half), a);
  steps.finish(steps.step(Op::LSHR_INT, steps.read(sum), static_cast<uint32_t>(magic.log - 1)));
  return true;
}

/// Makes the instruction n - (n / d) * d.
bool ExpandRemainder(ValueNumberRecord& r, uint32_t d) {
  IRInst& inst = r.instruction();
  if (!TargetRuns(r, {Op::MULLO_UINT, Op::SUBi})) return false;
  // The quotient first, as an instruction of its own that the division rules rewrite.
  IRInst* quotient = inst.graph().newInst(Op::UDIV_PREVN);
  quotient->setNewTempDest(WriteMask(inst.writtenChannels()));
  for (int i = 1; i <= 3; ++i) quotient->setSource(i, inst.source(i));
  inst.block()->insertBefore(&inst, quotient);
  ValueNumberRecord& quotientRecord = r.numbering().recordOf(*quotient);
  quotientRecord.reset();
  if (!ExpandDivision(quotientRecord, d)) {
    quotient->remove();
    return false;
  }
  quotientRecord.reset();
  StepWriter steps(r);
  IRInst* product = steps.step(Op::MULLO_UINT, steps.read(quotient), d);
  steps.finish(steps.step(Op::SUBi, Dividend(inst), steps.read(product)));
  return true;
}

bool IsDivisionByConstantOn(const ValueNumberRecord& r) {
  return r.context().isOptionEnabled(Option::DivideByConstants);
}

/// Without a known divisor the instruction is its general result.
int KeepGeneralResult(ValueNumberRecord& r) {
  r.rewriteAsMove(3);
  r.reset();
  return kNothing;
}

/// The divisor in every written channel, or in this channel alone.
std::optional<uint32_t> DivisorIn(const ValueNumberRecord& r, int channel) {
  return r.constantValue(r.operandValue(2, channel));
}

/// A divisor known in every written channel rewrites the whole instruction; divisors known in some channels each
/// rewrite a channel split off on its own; with none the instruction is its general result.
template <class ByConstant>
int RewriteByDivisor(ValueNumberRecord& r, Op op, ByConstant byConstant) {
  IRInst& inst = r.instruction();
  if (!inst.is(op) || r.sourceCount() < 3) return kNothing;
  if (!IsDivisionByConstantOn(r)) return KeepGeneralResult(r);
  const uint32_t d = r.uniformOperandConstant(2);
  if (d != vn::kNoResult) {
    if (!byConstant(d)) return KeepGeneralResult(r);
    r.reset();
    return kRebuilt;
  }
  if (!inst.hasUnpinnedRegDest() || inst.has(InstFlag::FixedRegister)) return KeepGeneralResult(r);
  for (int c = 0; c < kChannels; ++c) {
    if (!inst.writesChannel(c) || !DivisorIn(r, c)) continue;
    r.splitChannel(c);
    if (!byConstant(*DivisorIn(r, c))) return KeepGeneralResult(r);
    r.reset();
    return kSettled;
  }
  return KeepGeneralResult(r);
}

}  // namespace

int SimplifyUnsignedDivision(ValueNumberRecord& r, std::array<uint32_t, kChannels>&) {
  return RewriteByDivisor(r, Op::UDIV_PREVN, [&](uint32_t d) {
    if (d == 0) {
      r.rewriteAsConstant({~0u, ~0u, ~0u, ~0u});
    } else if (d == 1) {
      r.rewriteAsMove(1);
    } else {
      return ExpandDivision(r, d);
    }
    return true;
  });
}

int SimplifyUnsignedRemainder(ValueNumberRecord& r, std::array<uint32_t, kChannels>&) {
  return RewriteByDivisor(r, Op::UMOD_PREVN, [&](uint32_t d) {
    if (d == 1) {
      r.rewriteAsConstant({0, 0, 0, 0});
    } else if (d == 0) {
      r.rewriteAsConstant({~0u, ~0u, ~0u, ~0u});
    } else if ((d & (d - 1)) == 0) {
      if (!TargetRuns(r, {Op::ANDi})) return false;
      StepWriter steps(r);
      steps.finish(steps.step(Op::ANDi, Dividend(r.instruction()), d - 1));
    } else {
      return ExpandRemainder(r, d);
    }
    return true;
  });
}

}  // namespace vek::sc
