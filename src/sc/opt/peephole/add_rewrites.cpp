#include <bit>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/operand_tests.h"
#include "sc/opt/peephole/result_shifts.h"
#include "sc/opt/peephole/steps.h"
#include "sc/targets/target_compiler.h"

// The rewrites of adds, products and multiply-adds.
namespace vek::sc {
namespace {

/// The channels of the definition that source i reads for the instruction's result.
ChannelSet ComponentsRead(const IRInst& inst, int i) { return inst.sourceComponentsRead(i, inst.writtenChannels()); }

/// Source i reads a value of `op` that the reader alone needs, in channels that it computes.
IRInst* PlainOperand(const IRInst& inst, int i, Op op) {
  IRInst* def = inst.sourceDef(i);
  if (!def || !def->is(op) || !IsPlainValue(*def) || !def->isLive()) return nullptr;
  return def->dest.mask.computed().covers(ComponentsRead(inst, i)) ? def : nullptr;
}

/// A copy that the register allocator or value numbering can take away, so that it delays nothing.
bool IsCopy(const IRInst& inst) { return inst.isMove() && !inst.hasResultModifier(); }

/// The longest run of `block`'s instructions that `inst` waits for, itself included: what comes from before the
/// block, a phi or a constant is there when the block starts, and counts nothing, and neither do copies, so that
/// the answer is the same whether or not they have been taken out yet.
int DepthInBlock(const IRInst& inst, const IRBlock* block) {
  if (inst.block() != block || inst.isPhi() || inst.isDeclOrConstOp()) return 0;
  // Each definition is entered once; one that is still being entered when a reader comes back to it (only a
  // cycle can do that) counts as -1, as if it came from before the block.
  std::unordered_map<const IRInst*, int> depths;
  struct Visit {
    const IRInst* inst;
    bool entered;
  };
  std::vector<Visit> pending{{&inst, false}};
  while (!pending.empty()) {
    Visit& visit = pending.back();
    const IRInst& node = *visit.inst;
    if (!visit.entered) {
      if (!depths.try_emplace(&node, -1).second) {
        pending.pop_back();
        continue;
      }
      visit.entered = true;
      for (int i = 1; i <= node.lastSource(); ++i) {
        const IRInst* def = node.sourceDef(i);
        if (def && def->block() == block && !def->isPhi() && !def->isDeclOrConstOp() && !depths.contains(def))
          pending.push_back({def, false});
      }
      continue;
    }
    int deepest = 0;
    for (int i = 1; i <= node.lastSource(); ++i) {
      const auto found = depths.find(node.sourceDef(i));
      if (found != depths.end()) deepest = std::max(deepest, found->second);
    }
    depths[&node] = deepest + (IsCopy(node) ? 0 : 1);
    pending.pop_back();
  }
  return depths.at(&inst);
}

/// (a × b) + c is one multiply-add. Only a product that nothing else needs goes, so that no work is repeated; a
/// negated product keeps its sign on its first factor when `movesNegate`. Where both terms are such products, the
/// one that is ready later goes: the other is then done by the time the multiply-add needs it, where fusing the
/// earlier one leaves the later one's multiply and then an add on the path that the add waits for.
bool FuseMultiplyAdd(SimplifyRequest& request, bool movesNegate) {
  IRInst& add = request.inst;
  if (!add.is(Op::ADD_V)) return false;
  IRInst* products[3] = {};
  for (int i = 1; i <= 2; ++i) {
    IRInst* product = PlainOperand(add, i, Op::MUL_V);
    const IROperand& read = add.source(i);
    if (product && !read.abs && (!read.neg || movesNegate)) products[i] = product;
  }
  if (!products[1] && !products[2]) return false;
  int i = products[1] ? 1 : 2;
  if (products[1] && products[2] && DepthInBlock(*products[2], add.block()) > DepthInBlock(*products[1], add.block()))
    i = 2;
  IRInst& product = *products[i];
  const IROperand read = add.source(i);
  IROperand a = ReadThrough(add, i, product, 1);
  const IROperand b = ReadThrough(add, i, product, 2);
  const IROperand c = add.source(3 - i);
  a.neg ^= read.neg;
  add.rebuildAs(Op::MULADD_V, {a, b, c});
  product.deleteIfDead();
  return true;
}

}  // namespace

bool FuseProduct(SimplifyRequest& request) { return FuseMultiplyAdd(request, false); }
bool FuseSingleUseProduct(SimplifyRequest& request) { return FuseMultiplyAdd(request, true); }

/// x + 2^n·y, where a move scales y, is a multiply-add of y by its factor.
bool MoveScaleIntoMultiplyAdd(SimplifyRequest& request) {
  IRInst& add = request.inst;
  if (!add.is(Op::ADD_V) || add.resultShift != 0) return false;
  for (int i = 1; i <= 2; ++i) {
    const IRInst* move = add.sourceDef(i);
    if (!move || !move->isMove() || move->resultShift == 0 || move->clamp || move->hasPrevValue() ||
        add.source(i).abs || move->dest.mask.hasConstants())
      continue;
    const float factor = std::ldexp(add.source(i).neg ? -1.0f : 1.0f, move->resultShift);
    const IROperand y = ReadThrough(add, i, *move, 1);
    const IROperand x = add.source(3 - i);
    add.rebuildAs(Op::MULADD_V, {y, add.graph().literals.operandFor(factor), x});
    return true;
  }
  return false;
}

/// (a·b + c·d) + y is a·b + (c·d + y): the inner product takes on the add, which then only moves the result. Both
/// products must keep their channels apart, so that y reaches each of them once.
bool ReassociateMultiplyAdd(SimplifyRequest& request) {
  IRInst& add = request.inst;
  if (!add.is(Op::ADD_V)) return false;
  for (int i = 1; i <= 2; ++i) {
    IRInst* outer = PlainOperand(add, i, Op::MULADD_V);
    if (!outer || add.source(i).hasModifier() || outer->source(3).hasModifier()) continue;
    IRInst* inner = PlainOperand(*outer, 3, Op::MUL_V);
    const IROperand& y = add.source(3 - i);
    if (!inner || !y.def() || !y.def()->isAtOrBefore(inner)) continue;

    // The channel of the inner product that each channel of the add comes to.
    Swizzle taken = Swizzle::unused();
    ChannelSet reached;
    bool once = true;
    for (int c : add.writtenChannels()) {
      const int channel = outer->source(3).swizzle[add.source(i).swizzle[c]];
      once &= !reached.has(channel);
      reached.add(channel);
      taken.set(channel, y.swizzle[c]);
    }
    if (!once || !inner->dest.mask.computed().covers(reached)) continue;

    IROperand addend = y;
    addend.swizzle = taken.filled();
    inner->rebuildAs(Op::MULADD_V, {inner->source(1), inner->source(2), addend});
    add.rebuildAs(Op::MOV_V, {add.source(i)});
    return true;
  }
  return false;
}

/// dot3(a, b) + c, c replicated, is the machine's dot product with an addend.
bool DotPlusScalar(SimplifyRequest& request) {
  IRInst& add = request.inst;
  if (!add.is(Op::ADD_V) || !AcceptsOpcode(add, Op::IR_DP3ADD)) return false;
  for (int i = 1; i <= 2; ++i) {
    IRInst* dot = PlainOperand(add, i, Op::DOT3_V);
    if (!dot || add.source(i).hasModifier() || !add.source(1).swizzle.isReplicated() ||
        !add.source(2).swizzle.isReplicated())
      continue;
    const IROperand a = dot->source(1), b = dot->source(2);
    IROperand c = add.source(3 - i);
    c.swizzle = Swizzle::replicate(c.swizzle.firstComponent());
    add.rebuildAs(Op::IR_DP3ADD, {a, b, c});
    dot->deleteIfDead();
    return true;
  }
  return false;
}

/// x + y + z of three channels of one value is its dot product with 1.
bool ThreeTermAdd(SimplifyRequest& request) {
  IRInst& add = request.inst;
  if (!add.is(Op::ADD_V) || add.writtenChannels().count() != 1) return false;
  const int channel = add.writtenChannels().first();
  for (int i = 1; i <= 2; ++i) {
    IRInst* inner = PlainOperand(add, i, Op::ADD_V);
    if (!inner || inner->writtenChannels().count() != 1 || add.source(i).hasModifier()) continue;
    const int innerChannel = add.source(i).swizzle[channel];
    const IROperand terms[] = {inner->source(1), inner->source(2), add.source(3 - i)};
    const int positions[] = {innerChannel, innerChannel, channel};
    Swizzle picks = Swizzle::unused();
    ChannelSet components;
    bool fits = true;
    for (int t = 0; t < 3; ++t) {
      const int component = terms[t].swizzle[positions[t]];
      fits &= terms[t].def() == terms[0].def() && terms[t].neg == terms[0].neg && !terms[t].abs &&
              component < kChannels && !components.has(component);
      if (!fits) break;
      components.add(component);
      picks.set(t, component);
    }
    if (!fits) continue;
    IROperand value = terms[0];
    value.swizzle = picks;
    const IRInst& def = *value.def();
    const TargetCompiler& target = add.graph().target();
    if (def.isPresubOp() ? !target.acceptSourceSwizzle(add, 1, picks) : !target.isNativeSwizzle(picks)) continue;
    add.rebuildAs(Op::DOT3_V, {value, add.graph().literals.operandFor(1.0f)});
    inner->deleteIfDead();
    return true;
  }
  return false;
}

/// (y ± 1)·x is x·y ± x.
bool DistributeUnitAdd(SimplifyRequest& request) {
  IRInst& product = request.inst;
  if (!product.is(Op::MUL_V)) return false;
  for (int i = 1; i <= 2; ++i) {
    const IRInst* sum = product.sourceDef(i);
    if (!sum || !sum->is(Op::ADD_V) || sum->hasResultModifier() || sum->hasPrevValue() ||
        product.source(i).hasModifier() || !sum->dest.mask.computed().covers(ComponentsRead(product, i)))
      continue;
    for (int k = 1; k <= 2; ++k) {
      const std::optional<float> unit = ScalarFloat(*sum, k);
      if (!unit || std::fabs(*unit) != 1.0f) continue;
      const IROperand y = ReadThrough(product, i, *sum, 3 - k);
      const IROperand x = product.source(3 - i);
      product.rebuildAs(Op::MULADD_V, {x, y, *unit < 0 ? x.negated() : x});
      return true;
    }
  }
  return false;
}

/// a × ±1 + b is ±a + b. A doubled (a + 0.5) is left to be found as a signed expansion.
bool DropUnitFactor(SimplifyRequest& request) {
  IRInst& inst = request.inst;
  if (!inst.is(Op::MULADD_V)) return false;
  if (inst.resultShift == 1 && IsFloatLiteral(inst, 3, 0.5f)) return false;
  for (int k = 1; k <= 2; ++k) {
    const std::optional<float> unit = ScalarFloat(inst, k);
    if (!unit || std::fabs(*unit) != 1.0f) continue;
    IROperand a = inst.source(3 - k);
    a.neg ^= *unit < 0;
    inst.rebuildAs(Op::ADD_V, {a, inst.source(3)});
    return true;
  }
  return false;
}

/// (±x ± y)·±0.5 ± x, where the terms of x cancel to half of it, is (±x ± y) halved.
bool HalveDifference(SimplifyRequest& request) {
  IRInst& inst = request.inst;
  if (!inst.is(Op::MULADD_V)) return false;
  for (int k = 1; k <= 2; ++k) {
    const std::optional<float> half = ScalarFloat(inst, k);
    const int s = 3 - k;
    IRInst* sum = inst.sourceDef(s);
    if (!half || std::fabs(*half) != 0.5f || !sum || !IsPlainValue(*sum) || inst.source(s).abs) continue;
    if (!sum->is(Op::ADD_V, Op::IR_PRESUB_ADD, Op::IR_PRESUB_SUB)) continue;
    // The sum is asked, as the add that the rewrite makes takes its form.
    if (!inst.graph().target().acceptsResultShift(inst.resultShift - 1, *sum)) continue;
    const bool subtracts = sum->is(Op::IR_PRESUB_SUB);
    const float scale = (inst.source(s).neg ? -1.0f : 1.0f) * (*half < 0 ? -1.0f : 1.0f);
    for (int xi = 1; xi <= 2; ++xi) {
      IROperand x = ReadThrough(inst, s, *sum, xi), y = ReadThrough(inst, s, *sum, 3 - xi);
      if (x.abs || y.abs) break;
      if (subtracts) (xi == 2 ? x : y).neg ^= true;
      const IROperand& c = inst.source(3);
      IROperand plainX = x;
      plainX.neg = c.neg;
      if (!SameValue(plainX, c, inst.writtenChannels())) continue;
      // 0.5·scale·(±x) ± x is ±0.5·x only when the two terms of x have opposite signs.
      const float xTerm = 0.5f * scale * (x.neg ? -1.0f : 1.0f);
      const float cTerm = c.neg ? -1.0f : 1.0f;
      if ((xTerm > 0) == (cTerm > 0)) continue;
      const bool xNegative = xTerm + cTerm < 0;
      const bool yNegative = (0.5f * scale * (y.neg ? -1.0f : 1.0f)) < 0;
      x.neg = xNegative;
      y.neg = yNegative;
      inst.rebuildAs(Op::ADD_V, {x, y});
      --inst.resultShift;
      sum->deleteIfDead();
      return true;
    }
  }
  return false;
}

/// a·2^n + b, where what makes a can scale its own result by 2^n, is a + b; the scale then moves on down the
/// operations that a is made of.
bool ScaleIntoProducer(SimplifyRequest& request) {
  IRInst& inst = request.inst;
  if (!inst.is(Op::MULADD_V)) return false;
  for (int k = 1; k <= 2; ++k) {
    const std::optional<float> factor = ScalarFloat(inst, k);
    if (!factor || *factor == 0) continue;
    int exponent = 0;
    if (std::frexp(std::fabs(*factor), &exponent) != 0.5f) continue;
    IRInst* producer = inst.sourceDef(3 - k);
    const int shift = exponent - 1;
    const ChannelSet read = inst.sourceComponentsRead(3 - k, inst.writtenChannels());
    if (!producer || !CanAbsorbResultShift(*producer, shift, read)) continue;
    AddResultShift(*producer, shift, read);
    IROperand a = inst.source(3 - k);
    a.neg ^= *factor < 0;
    inst.rebuildAs(Op::ADD_V, {a, inst.source(3)});
    PushResultShiftIntoSources(*producer);
    return true;
  }
  return false;
}

/// (v ∘ s) ∘ o, with s and o scalars that o's kind makes cheap to reach, is (s ∘ o) ∘ v: the scalars meet in one
/// channel, and only one operation is left for the vector.
bool ExchangeOperands(SimplifyRequest& request) {
  IRInst& inst = request.inst;
  if (!inst.is(Op::ADD_V, Op::MUL_V, Op::MULADD_V) || inst.hasPrevValue()) return false;
  const Op inner = inst.is(Op::MULADD_V) ? Op::MUL_V : inst.op();
  const ChannelSet written = inst.writtenChannels();
  const auto replicated = [&](const IROperand& operand) {
    return operand.swizzle.restricted(written).isReplicated() && operand.swizzle.components(written).count() == 1;
  };
  for (int s = 1; s <= 2; ++s) {
    IRInst* def = PlainOperand(inst, s, inner);
    const IROperand& o = inst.source(3 - s);
    const IRInst* odef = o.def();
    // A literal of one value is as good as a replicated read.
    const bool scalarOther = odef && (replicated(o) || (odef->isLiteralConst() && ScalarFloat(inst, 3 - s)));
    if (!def || inst.source(s).hasModifier() || !scalarOther ||
        !(odef->isLiteralConst() || odef->is(Category::LoadInterp)) || !odef->isAtOrBefore(def))
      continue;
    for (int k = 1; k <= 2; ++k) {
      const IROperand scalar = ReadThrough(inst, s, *def, k), vector = ReadThrough(inst, s, *def, 3 - k);
      if (!replicated(scalar) || replicated(vector)) continue;
      IROperand a = scalar, b = o;
      a.swizzle = Swizzle::replicate(scalar.swizzle.components(written).first()).restricted(ChannelSet::only(kX));
      b.swizzle = Swizzle::replicate(o.swizzle.components(written).first()).restricted(ChannelSet::only(kX));
      def->rebuildAs(inner, {a, b});
      def->dest.mask = WriteMask::only(kX);
      inst.setSource(s, inst.graph().resultOf(def, Swizzle::replicate(kX).restricted(written)));
      inst.setSource(3 - s, vector);
      return true;
    }
  }
  return false;
}

bool AcceptsOpcode(const IRInst& inst, Op op) { return inst.graph().target().describe(op).machine.exists(); }

}  // namespace vek::sc
