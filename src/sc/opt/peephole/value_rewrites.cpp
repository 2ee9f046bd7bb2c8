#include <cmath>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/operand_tests.h"
#include "sc/opt/peephole/presub.h"
#include "sc/opt/peephole/steps.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/target_compiler.h"

// The rewrites of exponentials, dot products, minimums and maximums, and fetches by level.
namespace vek::sc {
namespace {

/// The component of source i's definition that `channel` of the result is computed from; a scalar operation reads its
/// operand at a place of its own.
int ComponentFor(const IRInst& inst, int i, int channel) {
  const int position = inst.sourceChannelUse(i, ChannelSet::only(channel)).first();
  return position < 0 ? Swizzle::kUnused : inst.source(i).swizzle[position];
}

/// The one component that a single-channel instruction reads of source i.
int ComponentRead(const IRInst& inst, int i) { return ComponentFor(inst, i, inst.writtenChannels().first()); }

/// The logarithm that supplies `component` of `def`, and the component of its operand that it takes.
const IRInst* LogarithmBehind(IRInst* def, int component, bool strict) {
  const IRInst* log = ProducerOf(def, component);
  if (!log || log->hasResultModifier() || !(log->is(Op::LOG_CLAMP) || (!strict && log->is(Op::LOG_IEEE))))
    return nullptr;
  return log;
}

struct PowerOfLog {
  const IRInst* log = nullptr;
  int component = 0;  ///< Of the logarithm's result.
  float power = 0;
};

/// k · log x in one of its forms: a product with a literal, a scaled move, or the logarithm added to itself.
PowerOfLog FindPowerOfLog(const IRInst& exp, bool strict) {
  const IRInst* product = exp.sourceDef(1);
  const int component = ComponentRead(exp, 1);
  if (!product || exp.source(1).hasModifier() || product->hasPrevValue() || product->clamp || component >= kChannels ||
      !product->writesChannel(component))
    return {};
  const auto logOf = [&](int i) {
    const int c = ComponentFor(*product, i, component);
    const IRInst* log = c < kChannels && !product->source(i).hasModifier()
                            ? LogarithmBehind(product->sourceDef(i), c, strict)
                            : nullptr;
    return std::pair{log, c};
  };
  if (product->resultShift == 0 && product->is(Op::MUL_V)) {
    for (int i = 1; i <= 2; ++i) {
      const auto [log, c] = logOf(i);
      const std::optional<Literal> k = SourceLiteral(*product, 3 - i, component);
      if (log && k && k->type == LiteralType::Float) return {log, c, k->asFloat()};
    }
  }
  if (product->isMove() && product->resultShift != 0) {
    const auto [log, c] = logOf(1);
    if (log) return {log, c, std::ldexp(1.0f, product->resultShift)};
  }
  if (product->resultShift == 0 && product->is(Op::ADD_V, Op::IR_PRESUB_ADD)) {
    const auto [a, c] = logOf(1);
    const auto [b, d] = logOf(2);
    if (a && a == b && c == d) return {a, c, 2};
  }
  return {};
}

}  // namespace

/// 2^(k · log2 x) for a small whole or half k is a product of x with itself, or its root.
bool ConstantPower(SimplifyRequest& request) {
  IRInst& exp = request.inst;
  if (!exp.is(Op::EXP) || exp.writtenChannels().count() != 1) return false;
  const PowerOfLog found = FindPowerOfLog(exp, request.strictFloat);
  if (!found.log) return false;
  IROperand x = found.log->source(1);
  x.swizzle = Swizzle::replicate(ComponentFor(*found.log, 1, found.component));
  FlowGraph& graph = exp.graph();
  if (found.power == 0) {
    exp.rebuildAs(Op::MOV_V, {graph.literals.operandFor(1.0f)});
  } else if (found.power == 1) {
    exp.rebuildAs(Op::MOV_V, {x});
  } else if (found.power == 0.5f && AcceptsOpcode(exp, Op::SQRT)) {
    exp.rebuildAs(Op::SQRT, {x});
  } else if (found.power == 2) {
    exp.rebuildAs(Op::MUL_V, {x, x});
  } else if (found.power == 4) {
    IRInst* square = graph.newValue(Op::MUL_V, {x, x}, exp.dest.mask.computed());
    exp.block()->insertBefore(&exp, square);
    const IROperand t = graph.resultOf(square, Swizzle::inPlace(exp.writtenChannels()));
    exp.rebuildAs(Op::MUL_V, {t, t});
  } else {
    return false;
  }
  exp.dropUnwrittenChannelReads();
  return true;
}

bool CountExponentialPair(SimplifyRequest& request) {
  IRInst& exp = request.inst;
  IRInst* previous = exp.prevValue();
  if (!exp.is(Op::EXP) || !previous || !previous->is(Op::EXP) || exp.writtenChannels().count() != 1 ||
      previous->writtenChannels().count() != 1)
    return false;
  const PowerOfLog first = FindPowerOfLog(*previous, request.strictFloat);
  const PowerOfLog second = FindPowerOfLog(exp, request.strictFloat);
  const auto operandOf = [](const PowerOfLog& power) {
    return std::pair{power.log->sourceDef(1), ComponentFor(*power.log, 1, power.component)};
  };
  if (first.log && second.log && operandOf(first) == operandOf(second)) ++exp.graph().rewriteCounts.exponentialPairs;
  return false;
}

/// 2^a · 2^b is 2^(a + b).
bool ProductOfExponentials(SimplifyRequest& request) {
  IRInst& product = request.inst;
  if (!product.is(Op::MUL_V) || product.writtenChannels().count() != 1) return false;
  IRInst* first = product.sourceDef(1);
  IRInst* second = product.sourceDef(2);
  const auto plainExp = [](const IRInst* e, const IROperand& read) {
    return e && e->is(Op::EXP) && e->hasSingleFreeUse() && !e->hasResultModifier() && !e->hasPrevValue() && !read.abs &&
           !e->source(1).hasModifier() && e->writtenChannels().count() == 1;
  };
  if (first == second || !plainExp(first, product.source(1)) || !plainExp(second, product.source(2))) return false;
  FlowGraph& graph = product.graph();
  const auto operandOf = [](const IRInst& e) {
    IROperand a = e.source(1);
    a.swizzle = Swizzle::replicate(ComponentRead(e, 1)).restricted(ChannelSet::only(kW));
    return a;
  };
  IRInst* sum = graph.newValue(Op::ADD_V, {operandOf(*first), operandOf(*second)}, WriteMask::only(kW));
  product.block()->insertBefore(&product, sum);
  const IROperand total = graph.resultOf(sum, Swizzle::replicate(kW));
  if (product.source(1).neg == product.source(2).neg) {
    product.rebuildAs(Op::EXP, {total});
    product.dropUnwrittenChannelReads();
  } else {
    IRInst* power = graph.newValue(Op::EXP, {total}, product.dest.mask.computed());
    power->dropUnwrittenChannelReads();
    product.block()->insertBefore(&product, power);
    product.rebuildAs(Op::MOV_V, {graph.resultOf(power, Swizzle::inPlace(product.writtenChannels())).negated()});
  }
  first->deleteIfDead();
  second->deleteIfDead();
  return true;
}

/// (a · 1) · s, a dot product of unit weights times a scalar, is the dot product of a with s.
bool ProductOfUnitDot(SimplifyRequest& request) {
  IRInst& product = request.inst;
  if (!product.is(Op::MUL_V)) return false;
  for (int i = 1; i <= 2; ++i) {
    IRInst* dot = product.sourceDef(i);
    const IROperand& s = product.source(3 - i);
    if (!dot || !dot->is(Op::DOT3_V, Op::DOT4_V) || !dot->hasSingleFreeUse() || dot->hasPrevValue() ||
        product.source(i).hasModifier() || !s.swizzle.isReplicated() || product.hasResultModifier())
      continue;
    if (!IsFloatLiteral(*dot, 2, 1.0f) || dot->source(1).hasModifier() ||
        !dot->dest.mask.computed().covers(product.sourceComponentsRead(i)))
      continue;
    IROperand scalar = s;
    scalar.swizzle = Swizzle::replicate(s.swizzle.replicatedComponent());
    if (dot->is(Op::DOT3_V)) scalar.swizzle.set(kW, Swizzle::kUnused);
    const IROperand a = dot->source(1);
    product.clamp = dot->clamp;
    product.resultShift = dot->resultShift;
    product.rebuildAs(dot->op(), {a, scalar});
    dot->deleteIfDead();
    return true;
  }
  return false;
}

/// dot(s·v, w), with s replicated, is s · dot(v, w).
bool FactorOutOfDot(SimplifyRequest& request) {
  IRInst& dot = request.inst;
  if (!dot.is(Op::DOT3_V, Op::DOT4_V) || dot.writtenChannels().count() != 1) return false;
  for (int i = 1; i <= 2; ++i) {
    IRInst* product = dot.sourceDef(i);
    if (!product || !product->is(Op::MUL_V) || !IsPlainValue(*product) || !dot.source(i).swizzle.isIdentity()) continue;
    for (int s = 1; s <= 2; ++s) {
      if (!product->source(s).swizzle.isReplicated() || product->source(3 - s).swizzle.isReplicated()) continue;
      // |s·v| is |s|·|v|; a sign goes to the other operand of the dot product.
      const bool absolute = dot.source(i).abs;
      IROperand scalar = product->source(s);
      IROperand vector = product->source(3 - s);
      IROperand other = dot.source(3 - i);
      if (absolute) scalar.neg = vector.neg = false;
      scalar.abs |= absolute;
      vector.abs |= absolute;
      other.neg ^= dot.source(i).neg;
      const int channel = dot.writtenChannels().first();
      product->unlink();
      product->rebuildAs(dot.op(), {vector, other});
      product->dest.mask = WriteMask::only(channel);
      dot.block()->insertBefore(&dot, product);
      scalar.swizzle = Swizzle::replicate(scalar.swizzle.replicatedComponent()).restricted(ChannelSet::only(channel));
      dot.rebuildAs(Op::MUL_V, {scalar, dot.graph().resultOf(product, Swizzle::inPlace(ChannelSet::only(channel)))});
      return true;
    }
  }
  return false;
}

/// dot3(x, x · r), where r is 1 / sqrt(dot3(x, x)), is dot3(x, x) · r.
bool NormalisedDot(SimplifyRequest& request) {
  IRInst& dot = request.inst;
  if (!dot.is(Op::DOT3_V) || dot.source(1).hasModifier() || !dot.source(1).swizzle.isIdentity()) return false;
  for (int i = 1; i <= 2; ++i) {
    const IROperand& x = dot.source(i);
    const IRInst* scaled = dot.sourceDef(3 - i);
    if (x.hasModifier() || !x.swizzle.isIdentity() || !scaled || !scaled->is(Op::MUL_V) ||
        scaled->hasResultModifier() || scaled->hasPrevValue() || dot.source(3 - i).hasModifier() ||
        !dot.source(3 - i).swizzle.isIdentity())
      continue;
    for (int k = 1; k <= 2; ++k) {
      const IROperand& xx = scaled->source(k);
      const IROperand& rr = scaled->source(3 - k);
      IRInst* r = rr.def();
      if (xx.def() != x.def() || xx.hasModifier() || !xx.swizzle.isIdentity() || rr.hasModifier() ||
          !rr.swizzle.isReplicated() || !r || !r->is(Op::RECIPSQRT_CLAMP) || r->hasResultModifier() ||
          r->hasPrevValue() || r->source(1).hasModifier())
        continue;
      const int rc = rr.swizzle.replicatedComponent();
      IRInst* square = r->sourceDef(1);
      const int sc = r->source(1).swizzle[rc];
      if (!square || !square->is(Op::DOT3_V) || square->hasResultModifier() || square->hasPrevValue() ||
          sc >= kChannels || !square->writesChannel(sc))
        continue;
      if (!SameValue(square->source(1), x, ChannelSet("xyz")) || !SameValue(square->source(2), x, ChannelSet("xyz")))
        continue;
      const ChannelSet written = dot.writtenChannels();
      IROperand length{square, Swizzle::replicate(sc).restricted(written)};
      IROperand inverse{r, Swizzle::replicate(rc).restricted(written)};
      dot.rebuildAs(Op::MUL_V, {length, inverse});
      return true;
    }
  }
  return false;
}

/// a·b + c·d of single channels is a two-term dot product with nothing added, where a and c, and b and d, or a and d,
/// and b and c, can be read as one operand each.
bool MergeIntoDot(SimplifyRequest& request) {
  IRInst& mad = request.inst;
  if (!mad.is(Op::MULADD_V) || mad.writtenChannels().count() != 1 || mad.source(3).hasModifier() ||
      mad.hasExtraSources() || !AcceptsOpcode(mad, Op::DOT2ADD_V))
    return false;
  IRInst* p = mad.sourceDef(3);
  if (!p || !p->is(Op::MUL_V) || !IsPlainValue(*p) || p->writtenChannels().count() != 1) return false;
  // Each factor then lists the one component that it reads.
  for (IRInst* product : {&mad, p}) {
    for (int i = 1; i <= 2; ++i)
      product->source(i).swizzle = product->source(i).swizzle.restricted(product->writtenChannels());
  }
  Swizzle first, second;
  bool direct = true;
  if (!CanPairInstructions(mad, *p, first, second, direct)) return false;
  // Two pre-subtracts of the same values become one that computes the channels of both, unless they already compute
  // a channel from different components. What pairing changed reads the same values, so the program may stay so.
  const auto partner = [&](int i) { return p->sourceDef(direct ? i : 3 - i); };
  for (int i = 1; i <= 2; ++i) {
    const IRInst* d = mad.sourceDef(i);
    if (d != partner(i) && d->isPresubOp() && !PresubChannelsAgree(*d, *partner(i))) return false;
  }
  for (int i = 1; i <= 2; ++i) {
    if (mad.sourceDef(i) != partner(i) && mad.sourceDef(i)->isPresubOp())
      MergePresubChannels(*mad.sourceDef(i), *partner(i));
  }
  IROperand u = mad.source(1), v = mad.source(2);
  u.swizzle = first;
  v.swizzle = second;
  mad.rebuildAs(Op::DOT2ADD_V, {u, v, mad.graph().literals.operandFor(0.0f)});
  p->deleteIfDead();
  return true;
}

/// a·b + dot2(u, v) is a dot product of three terms.
bool ExtendDot(SimplifyRequest& request) {
  IRInst& mad = request.inst;
  if (!mad.is(Op::MULADD_V) || mad.writtenChannels().count() != 1 || mad.source(3).hasModifier()) return false;
  IRInst* d = mad.sourceDef(3);
  if (!d || !d->is(Op::DOT2ADD_V) || !IsPlainValue(*d) || d->writtenChannels().count() != 1 ||
      !IsFloatLiteral(*d, 3, 0.0f))
    return false;
  const int channel = mad.writtenChannels().first();
  const auto extend = [&](int i) {
    IROperand operand = d->source(i);
    const IROperand& term = mad.source(i);
    if (term.def() != operand.def() || term.neg != operand.neg || term.abs != operand.abs)
      return std::optional<IROperand>();
    operand.swizzle.set(kZ, term.swizzle[channel]);
    return std::optional(operand);
  };
  const auto u = extend(1), v = extend(2);
  if (!u || !v) return false;
  mad.rebuildAs(Op::DOT3_V, {*u, *v});
  d->deleteIfDead();
  return true;
}

namespace {

bool HasNoModifiers(const IRInst& inst) {
  for (int i = 1; i <= inst.numSources(); ++i) {
    if (inst.source(i).hasModifier()) return false;
  }
  return !inst.hasResultModifier() && !inst.hasPrevValue();
}

}  // namespace

/// min(max(x, 0), 1) and max(min(x, 1), 0) are x clamped.
bool DetectClamp(SimplifyRequest& request) {
  IRInst& outer = request.inst;
  if (!outer.is(Op::MIN_V, Op::MAX_V) || !HasNoModifiers(outer) || !outer.graph().target().traits().hasClampModifier)
    return false;
  const Op innerOp = outer.is(Op::MIN_V) ? Op::MAX_V : Op::MIN_V;
  const float outerBound = outer.is(Op::MIN_V) ? 1.0f : 0.0f, innerBound = 1.0f - outerBound;
  for (int i = 1; i <= 2; ++i) {
    IRInst* inner = outer.sourceDef(i);
    if (!inner || !inner->is(innerOp) || !HasNoModifiers(*inner) || !IsFloatLiteral(outer, 3 - i, outerBound) ||
        !inner->dest.mask.computed().covers(outer.sourceComponentsRead(i)))
      continue;
    for (int k = 1; k <= 2; ++k) {
      if (!IsFloatLiteral(*inner, 3 - k, innerBound)) continue;
      const IROperand x = ReadThrough(outer, i, *inner, k);
      outer.rebuildAs(Op::MOV_V, {x});
      outer.clamp = true;
      inner->deleteIfDead();
      return true;
    }
  }
  return false;
}

/// max(x, -x) is |x|, and min(x, -x) is -|x|.
bool AbsoluteFromMinMax(SimplifyRequest& request) {
  IRInst& inst = request.inst;
  if (!inst.is(Op::MIN_V, Op::MAX_V) || inst.hasResultModifier() || inst.hasPrevValue() ||
      !inst.graph().target().traits().hasAbsModifier)
    return false;
  const IROperand &a = inst.source(1), &b = inst.source(2);
  if (a.def() != b.def() || a.abs != b.abs || a.neg == b.neg || a.swizzle != b.swizzle) return false;
  IROperand magnitude = a;
  magnitude.neg = false;
  magnitude.abs = true;
  inst.rebuildAs(Op::MOV_V, {inst.is(Op::MIN_V) ? magnitude.negated() : magnitude});
  return true;
}

/// A fetch at level 0.0 is the fetch that takes no level.
bool FetchAtLevelZero(SimplifyRequest& request) {
  IRInst& fetch = request.inst;
  const Op zeroLevel = fetch.is(Op::SAMPLE_L_CA) ? Op::SAMPLE_LZ_CA : Op::SAMPLE_LZ;
  if (!fetch.is(Op::SAMPLE_L, Op::FETCHTEXTURELOD, Op::SAMPLE_L_CA) || !AcceptsOpcode(fetch, zeroLevel)) return false;
  const IRInst* def = fetch.sourceDef(1);
  int component = fetch.source(1).swizzle[kW];
  while (def && def->isMove() && component < kChannels && !def->hasResultModifier() && !def->source(1).abs) {
    const bool here = def->writesChannel(component);
    if (here) component = def->source(1).swizzle[component];
    def = here ? def->sourceDef(1) : def->prevValue();
  }
  if (!def || component >= kChannels || !def->hasLiteralChannel(component) || !def->literal()[component].isZero())
    return false;
  fetch.changeOpcode(zeroLevel);
  fetch.source(1).swizzle.set(kW, Swizzle::kUnused);
  return true;
}

}  // namespace vek::sc
