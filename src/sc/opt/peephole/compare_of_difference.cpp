#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/rewrites.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// What must hold of x in 0 >= x, and the compare of p and q that it then is.
struct DifferenceRule {
  Op op;
  /// The literals of sources 2 and 3, or of sources 1 and 2 for a compare; -1 where the source is the difference.
  float first, second, third;
  Op becomes;
  bool swapped;
  /// The difference is read through an absolute value.
  bool absolute = false;
};

constexpr float kDifference = -1;

// 0 >= x holds exactly when x is 0 (its select chose 0.0, its compare failed).
constexpr DifferenceRule kRules[] = {
    {Op::CNDE_V, kDifference, 0, 1, Op::SETE_V, false},        {Op::CNDE_V, kDifference, 1, 0, Op::SETNE_V, false},
    {Op::SETGT_V, kDifference, 0, 0, Op::SETE_V, false, true}, {Op::SETGT_V, 0, kDifference, 0, Op::SETGE_V, false},
    {Op::CNDGE_V, kDifference, 0, 1, Op::SETGE_V, false},      {Op::SETGT_V, kDifference, 0, 0, Op::SETGE_V, true},
    {Op::CNDGT_V, kDifference, 1, 0, Op::SETGE_V, true},
};

bool IsFloatLiteral(const IRInst& inst, int i, float value) {
  const std::optional<Literal> literal = GetSourceScalarLiteral(inst, i);
  return literal && literal->type == LiteralType::Float && literal->asFloat() == value;
}

/// The source of x that holds the difference, when x fits the rule; 0 otherwise.
int DifferenceSource(const IRInst& x, const DifferenceRule& rule, const TargetTraits& traits) {
  if (!x.is(rule.op) || (rule.absolute && traits.keepsAbsoluteDifferenceTests)) return 0;
  const float literals[] = {rule.first, rule.second, rule.third};
  int difference = 0;
  for (int i = 1; i <= x.numSources(); ++i) {
    if (literals[i - 1] == kDifference) {
      difference = i;
    } else if (!IsFloatLiteral(x, i, literals[i - 1])) {
      return 0;
    }
  }
  const IROperand& operand = x.source(difference);
  return operand.abs == rule.absolute && !operand.neg ? difference : 0;
}

/// A move that hands its source on unchanged.
bool ForwardsItsSource(const IRInst& move, const IROperand& read) {
  return move.isMove() && !move.hasResultModifier() && !move.source(1).hasModifier() && !move.hasPrevValue() &&
         !move.has(InstFlag::Pinned) && move.dest.mask.computed().covers(read.swizzle.components());
}

}  // namespace

void FoldCompareOfDifference(IRInst& inst) {
  if (!inst.is(Op::SETGE_V) || !IsFloatLiteral(inst, 1, 0) || inst.source(2).hasModifier()) return;
  if (IRInst* move = inst.sourceDef(2); move && ForwardsItsSource(*move, inst.source(2))) {
    inst.setSource(2, ReadThroughMove(inst.source(2), *move));
    move->deleteIfDead();
  }
  IRInst* x = inst.sourceDef(2);
  if (!x || x->hasPrevValue() || !x->dest.mask.computed().covers(inst.source(2).swizzle.components())) return;

  for (const DifferenceRule& rule : kRules) {
    const int chosen = DifferenceSource(*x, rule, inst.graph().target().traits());
    if (!chosen) continue;
    const IRInst* d = x->sourceDef(chosen);
    if (!d || !d->is(Op::ADD_V) || d->hasPrevValue() || d->hasResultModifier() || d->source(1).hasModifier() ||
        !d->source(2).neg || d->source(2).abs)
      return;

    const Swizzle through = ComposeSwizzle(x->source(chosen).swizzle, inst.source(2).swizzle);
    const IROperand p = d->source(1).swizzled(through);
    IROperand q = d->source(2).swizzled(through);
    q.neg = false;
    inst.changeOpcode(rule.becomes);
    inst.setSource(rule.swapped ? 2 : 1, p);
    inst.setSource(rule.swapped ? 1 : 2, q);
    x->deleteIfDead();
    return;
  }
}

}  // namespace vek::sc
