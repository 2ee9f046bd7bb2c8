/*
 * Builds MIX instructions, looks up the literals they supply, and removes them again by one of
 * three routes. A MIX can fold into the producer of its first source, merge into another MIX that
 * reads it, or be lowered to a chain of moves. Everything rests on one rule: the lowest-numbered
 * source that reads something at a channel supplies it, so the rewrites take care that no earlier
 * source covers a channel meant for a later one. CanFoldMixIntoDef must accept a MIX before
 * FoldMixIntoDef runs, because the fold reads literal values without checking them again. The
 * graph's createdMixes counter is shared by the builders and the limit check.
 */
#include "sc/opt/peephole/mix.h"

#include <array>
#include <bit>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/presub.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

constexpr int kUnused = Swizzle::kUnused;

// The shift drops the sign bit, so 0x80000000 (-0.0) counts as zero just as 0x00000000 does.
bool IsZeroBits(uint32_t bits) { return bits << 1 == 0; }
uint32_t BitsOf(float value) { return std::bit_cast<uint32_t>(value); }

IROperand LiteralOperand(FlowGraph& graph, float k) {
  IROperand operand = graph.literals.operandFor(k);
  operand.swizzle = Swizzle::unused();
  return operand;
}

/// The source that gives the MIX its channel c: the first that reads something there, or 0.
int SupplierOf(const IRInst& mix, int c) {
  for (int i = 1; i <= mix.numSources(); ++i) {
    if (mix.source(i).swizzle[c] < kUnused) return i;
  }
  return 0;
}

IRInst* NewPart(FlowGraph& graph, WriteMask mask) {
  IRInst* mix = graph.newInst(Op::MIX);
  mix->setDest(RegFile::Mix, mix->id(), mask);
  // CanFoldMixIntoDef compares this count with the context's limit, so each MIX made here has to
  // be counted.
  ++graph.createdMixes;
  return mix;
}

bool HasSourceModifier(const IRInst& inst) {
  for (int i = 1; i <= inst.numSources(); ++i) {
    if (inst.source(i).hasModifier()) return true;
  }
  return false;
}

}  // namespace

bool IsMixLiteral(const IRInst* def) { return def && def->isLiteralConst() && def->dest.file != RegFile::ConstBuffer; }

int LiteralComponent(const IRInst& literal, uint32_t bits) {
  for (int c = 0; c < kChannels; ++c) {
    const Literal value = literal.literal()[c];
    // Zeros match whatever their sign; other values must agree bit for bit.
    if (value.known() && (value.bits == bits || (IsZeroBits(bits) && IsZeroBits(value.bits)))) return c;
  }
  return -1;
}

std::optional<uint32_t> MixLiteralAt(const IRInst& mix, int i, int c) {
  const IRInst* def = mix.sourceDef(i);
  const int component = mix.source(i).swizzle[c];
  if (!IsMixLiteral(def) || component >= kUnused || !def->literal()[component].known()) return std::nullopt;
  // The result is what the MIX really supplies, after the source's modifiers: a literal 0.5 read
  // negated answers -0.5.
  return mix.source(i).applyModifiers(def->literal()[component].bits);
}

IRInst* NewMix(int sourceCount, WriteMask mask, IRInst* def, float k) {
  FlowGraph& graph = def->graph();
  IRInst* mix = NewPart(graph, mask);
  mix->setSource(1, {def, Swizzle::unused()});
  AddLiteralSource(*mix, k, 2);
  if (sourceCount == 3) AddLiteralSource(*mix, IsZeroBits(BitsOf(k)) ? 1.0f : 0.0f, 3);
  return mix;
}

void AddLiteralSource(IRInst& inst, float k, int i) { inst.setSource(i, LiteralOperand(inst.graph(), k)); }

void SupplyLiteral(IRInst& mix, int c, uint32_t bits) {
  int found = 0;
  // The search covers the written channels only, so the MIX needs its mask before this call.
  // Copying the swizzle entry of the channel found is enough, because the same source, with the
  // same modifiers, then gives the same value at c.
  if (const int i = FindLiteralComponent(mix, bits, found)) {
    mix.source(i).swizzle.set(c, mix.source(i).swizzle[found]);
    return;
  }
  const int i = mix.lastSource() + 1;
  AddLiteralSource(mix, std::bit_cast<float>(bits), i);
  // The pooled literal may hold the value in any component, so its place is looked up rather than
  // assumed to be x.
  mix.source(i).swizzle.set(c, LiteralComponent(*mix.sourceDef(i), bits));
}

int FindLiteralComponent(const IRInst& mix, uint32_t bits, int& channel) {
  for (int i = 1; i <= mix.numSources(); ++i) {
    for (int c : mix.writtenChannels()) {
      const std::optional<uint32_t> value = MixLiteralAt(mix, i, c);
      if (value && (*value == bits || (IsZeroBits(bits) && IsZeroBits(*value)))) {
        channel = c;
        return i;
      }
    }
  }
  return 0;
}

void RemoveUnusedSources(IRInst& inst) {
  for (int i = 1; i <= inst.lastReadSource();) {
    if (inst.source(i).swizzle.positions().empty()) {
      // The next source moves down into slot i, so i must not advance here or that source would be
      // skipped.
      inst.removeSource(i);
    } else {
      ++i;
    }
  }
}

Swizzle ReadThroughMix(IRInst& inst, int i) {
  IRInst* mix = inst.sourceDef(i);
  const IROperand& operand = inst.source(i);
  const int c = inst.writtenChannels().single();
  // With several channels written, different sources of the MIX could supply them, and one operand
  // can name only one definition.
  if (!mix || !mix->is(Category::Mix) || c < 0 || operand.swizzle[c] >= kUnused) return operand.swizzle;
  const int j = SupplierOf(*mix, operand.swizzle[c]);
  if (j == 0 || mix->source(j).hasModifier()) return operand.swizzle;
  // Every component read must come from that one source.
  for (int component : operand.swizzle.components()) {
    if (SupplierOf(*mix, component) != j) return operand.swizzle;
  }
  // If the operand reads x of the MIX and source j supplies x from its z, the new operand reads z
  // of that source's definition. The reader's own neg and abs still apply on top, which is why
  // source j must have none.
  IROperand through(mix->sourceDef(j), ComposeSwizzle(mix->source(j).swizzle, operand.swizzle));
  through.neg = operand.neg;
  through.abs = operand.abs;
  inst.setSource(i, through);
  mix->deleteIfDead();
  return through.swizzle;
}

std::optional<uint32_t> MixFoldValue(const IRInst& producer, int i, float k) {
  const uint32_t value = BitsOf(k), zero = 0, one = BitsOf(1.0f);
  switch (producer.op()) {
    // One source carries k and the other a zero. For a + b that is k + 0; for -a + b it is -0 + k,
    // so k moves to the source that is not negated.
    case Op::ADD_V: {
      const bool firstNegated = producer.source(1).neg;
      if (i == 1) return firstNegated ? zero : value;
      if (i == 2) return firstNegated ? value : zero;
      return std::nullopt;
    }
    case Op::MUL_V:
      if (i == 1) return value;
      if (i == 2) return one;
      return std::nullopt;
    // A plain addend carries k over a zero product: 0 * 0 + k. A negated addend would give -k, so
    // then the product carries it: k * 1 - 0.
    case Op::MULADD_V: {
      const bool addendNegated = producer.source(3).neg;
      if (i == 1) return addendNegated ? value : zero;
      if (i == 2) return addendNegated ? one : zero;
      if (i == 3) return addendNegated ? zero : value;
      return std::nullopt;
    }
    case Op::FRACT_V:
    case Op::MAX_V:
    case Op::MIN_V:
    // Both operands read k, as max(k, k) = k. MixFoldSignsOk refuses these opcodes, so
    // CanFoldMixIntoDef lets them through only with zeros, which FRACT_V also returns unchanged.
    case Op::MOV_V: return i <= 2 ? std::optional(value) : std::nullopt;
    default: return std::nullopt;
  }
}

bool MixFoldSignsOk(const IRInst& producer) {
  const auto negated = [&](int i) { return producer.source(i).neg; };
  switch (producer.op()) {
    // With both negated the chosen values would give -0 - k = -k.
    case Op::ADD_V: return !(negated(1) && negated(2));
    case Op::MUL_V: return negated(1) == negated(2);
    // With a plain addend the product is zero, so its signs don't matter. With a negated one the
    // product k * 1 must keep its sign, hence equal signs on both factors.
    case Op::MULADD_V: return !negated(3) || negated(1) == negated(2);
    default: return false;
  }
}

bool CanFoldMixIntoDef(IRInst& mix) {
  IRInst* def = mix.sourceDef(1);
  // The fold rewrites the producer in place, so another reader would see its channels change.
  if (!def || !def->hasSingleUse() || mix.source(1).hasModifier() || def->dest.mask.hasConstants()) return false;
  if (!def->isPresubOp() && !def->is(Op::FRACT_V, Op::MAX_V, Op::MIN_V, Op::MOV_V, Op::MUL_V, Op::MULADD_V, Op::ADD_V))
    return false;
  FlowGraph& graph = mix.graph();
  // The fold makes one MIX for each source of the producer, three for a MULADD_V.
  if (graph.createdMixes + def->numSources() >= graph.context().limits().mixes) return false;

  bool zeros = true;
  for (int c : mix.writtenChannels()) {
    const int j = SupplierOf(mix, c);
    if (j <= 1) continue;
    const std::optional<uint32_t> value = MixLiteralAt(mix, j, c);
    // The constants must be literals that the producer can be made to compute.
    if (!value) return false;
    zeros &= IsZeroBits(*value);
  }

  const Swizzle read = mix.source(1).swizzle;
  if (def->hasPrevValue()) {
    for (int c : mix.writtenChannels()) {
      // A channel that the producer merely continues from its previous value is not computed by
      // it, so no source swizzle can move it: it may only be read in place.
      if (read[c] < kUnused && read[c] != c && !def->writesChannel(read[c])) return false;
    }
  }
  // Only zeros pass unchanged through a clamp, a result shift or an absolute value; 1 - 2x is computed doubled.
  if (!zeros && (def->hasResultModifier() || def->is(Op::IR_PRESUB_BX2NEG))) return false;
  for (int i = 1; !zeros && i <= def->numSources(); ++i) {
    if (def->source(i).abs) return false;
  }
  // This has to come before the sign test, which knows only ALU opcodes. The conversion stays even
  // when the answer is then false.
  if (def->isPresubOp()) PresubToAlu(*def);
  return zeros || MixFoldSignsOk(*def);
}

IRInst* FoldMixIntoDef(IRInst& mix) {
  IRInst& def = *mix.sourceDef(1);
  FlowGraph& graph = mix.graph();
  WriteMask mask = mix.dest.mask;
  Swizzle read = mix.source(1).swizzle;
  if (def.hasPrevValue()) {
    for (int c : mask.written()) {
      // Channels passed on from the previous value leave the mask, so that the producer does not
      // overwrite them.
      if (read[c] < kUnused && !def.writesChannel(read[c])) {
        mask = mask.restricted(~ChannelSet::only(c));
        read.set(c, kUnused);
      }
    }
  }
  const ChannelSet written = mask.written();

  const int count = def.numSources();
  std::array<IRInst*, 3> parts{};
  for (int i = 1; i <= count; ++i) {
    IRInst* part = NewPart(graph, mask);
    const IROperand& operand = def.source(i);
    Swizzle swizzle = Swizzle::unused();
    for (int c : written) {
      // Two swizzles compose here: if the MIX reads y of the producer at x, and this operand reads
      // z at y, the part reads z at x.
      if (read[c] < kUnused) swizzle.set(c, operand.swizzle[read[c]]);
    }
    part->setSource(1, {operand.def(), swizzle});
    if (operand.def()->has(InstFlag::FeedsPosition)) part->flags.set(InstFlag::FeedsPosition);
    parts[i - 1] = part;
  }
  for (int c : written) {
    if (read[c] < kUnused) continue;
    const int j = SupplierOf(mix, c);
    // A channel that no source supplies is computed as 0.0.
    const float k = j > 1 ? std::bit_cast<float>(*MixLiteralAt(mix, j, c)) : 0.0f;
    // For an ADD_V with plain sources and k = 1.0, the first part gets 1.0 and the second 0.0 at
    // c.
    for (int i = 1; i <= count; ++i) SupplyLiteral(*parts[i - 1], c, *MixFoldValue(def, i, k));
  }

  def.dest.mask = mask;
  for (int i = 1; i <= count; ++i) {
    IROperand operand = def.source(i);
    // The parts are already laid out by result channel, so they are read in place. The modifiers
    // stay on the producer's operands, and MixFoldValue has allowed for their signs.
    IROperand folded(parts[i - 1], Swizzle::inPlace(written));
    folded.neg = operand.neg;
    folded.abs = operand.abs;
    def.block()->insertBefore(&def, parts[i - 1]);
    def.setSource(i, folded);
  }
  // What the producer now writes must no longer be read from the previous value.
  if (def.hasPrevValue()) def.prevValueSource().swizzle = def.prevValueSource().swizzle.restricted(~written);
  mix.replaceUsesWith(&def);
  mix.deleteIfDead();
  for (int i = 1; i <= count; ++i) {
    // An operand that was itself a MIX would leave one MIX reading another, so the two are joined.
    if (IRInst* inner = parts[i - 1]->sourceDef(1); inner->is(Category::Mix)) MergeMixIntoMix(*inner, *parts[i - 1]);
  }
  return &def;
}

bool MergeMixIntoMix(IRInst& inner, IRInst& outer) {
  if (outer.sourceDef(1) != &inner || outer.source(1).hasModifier() || HasSourceModifier(inner)) return false;
  const Swizzle read = outer.source(1).swizzle;
  IRInst* first = inner.sourceDef(1);
  const TargetCompiler& target = outer.graph().target();
  // A literal first source whose values the instruction word holds is taken value by value.
  bool inlineFirst = IsMixLiteral(first);
  // One component that is unknown or does not fit the instruction word keeps the whole first
  // source as an ordinary operand.
  for (int component : inner.source(1).swizzle.components()) {
    inlineFirst &= component < kChannels && first->literal()[component].known() &&
                   target.isInlineConstantValue(first->literal()[component].asFloat());
  }

  struct Part {
    IRInst* def;
    Swizzle swizzle;
  };
  std::vector<Part> parts;
  // Slot 0 is reserved for inner's first source. When that source is taken value by value the slot
  // stays null and is left out of the rebuilt list.
  parts.push_back({inlineFirst ? nullptr : first, Swizzle::unused()});
  for (int i = 2; i <= outer.numSources(); ++i) parts.push_back({outer.sourceDef(i), outer.source(i).swizzle});
  const ChannelSet fromInner = read.positions();
  // Outer's source 1 came first and won these channels. Left in place, a later source's read there
  // could now precede the one that inner's value moves to.
  for (Part& part : parts) part.swizzle = part.swizzle.restricted(~fromInner);

  const auto supply = [&](int c, IRInst* def, int component) {
    if (IsMixLiteral(def) && def->literal()[component].known()) {
      // Any literal source holding the value serves.
      for (size_t n = 1; n < parts.size(); ++n) {
        const int held =
            IsMixLiteral(parts[n].def) ? LiteralComponent(*parts[n].def, def->literal()[component].bits) : -1;
        if (held >= 0) return parts[n].swizzle.set(c, held);
      }
    }
    // Reusing a source that already reads this definition keeps the source list short; a new one
    // is added only when there is none.
    for (size_t n = 1; n < parts.size(); ++n) {
      if (parts[n].def == def) return parts[n].swizzle.set(c, component);
    }
    parts.push_back({def, Swizzle::unused()});
    parts.back().swizzle.set(c, component);
  };
  for (int c : fromInner) {
    const int j = SupplierOf(inner, read[c]);
    if (j == 0) continue;
    // If outer reads y of inner at x, and source j of inner supplies y from its z, then x now
    // reads z of that definition.
    const int component = inner.source(j).swizzle[read[c]];
    if (j == 1 && !inlineFirst) {
      parts[0].swizzle.set(c, component);
    } else {
      supply(c, inner.sourceDef(j), component);
    }
  }

  // A pre-subtract is computed on the way into one reader: another reader gets a copy of its own.
  if (parts[0].def && parts[0].def->isPresubOp() && !parts[0].def->hasSingleUse()) {
    IRInst* copy = ClonePresubBefore(*parts[0].def);
    copy->unlink();
    parts[0].def->block()->insertAfter(parts[0].def, copy);
    parts[0].def = copy;
  }
  while (outer.lastSource() > 0) outer.removeSource(outer.lastSource());
  for (const Part& part : parts) {
    if (part.def) outer.appendSource({part.def, part.swizzle});
  }
  inner.deleteIfDead();
  return true;
}

std::vector<IRInst*> LowerMixToMoves(IRInst& mix, bool continueValue) {
  // Each source in turn writes the channels that it supplies, over what the ones before it wrote.
  FlowGraph& graph = mix.graph();
  std::vector<IRInst*> moves;
  ChannelSet done;
  IRInst* value = mix.sourceDef(1);
  const ChannelSet first = mix.source(1).swizzle.positions() & mix.writtenChannels();
  // A value that only the MIX reads, in place, is continued by the moves of the other sources.
  const bool continued =
      continueValue && value && !first.empty() && value->hasUnpinnedRegDest() && value->hasSingleUse() &&
      value->block() == mix.block() && !value->isLiteralConst() && !mix.source(1).hasModifier() &&
      mix.source(1).swizzle.restricted(first) == Swizzle::inPlace(first) && (value->writtenChannels() & first) == first;
  if (continued) {
    moves.push_back(value);
    done = first;
  }
  for (int i = continued ? 2 : 1; i <= mix.numSources(); ++i) {
    // Removing what is done keeps the rule that the first source wins: if source 1 gives x and y
    // and source 2 reads y and z, the second move writes only z.
    const ChannelSet supplied = (mix.source(i).swizzle.positions() & mix.writtenChannels()) - done;
    if (supplied.empty()) continue;
    IROperand operand = mix.source(i);
    operand.swizzle = operand.swizzle.restricted(supplied);
    IRInst* move = graph.newValue(Op::MOV_V, {operand}, WriteMask(supplied));
    if (!moves.empty()) {
      move->setPrevValue(moves.back());
      // The move takes over everything written so far in place, so the last of the chain holds the
      // whole value.
      move->prevValueSource().swizzle = Swizzle::inPlace(done);
    }
    move->liveChannels = supplied | done;
    mix.block()->insertBefore(&mix, move);
    done |= supplied;
    moves.push_back(move);
  }
  // Nothing was supplied, so there is no move to hand to the readers and the MIX is kept.
  if (moves.empty()) return moves;
  mix.replaceUsesWith(moves.back());
  mix.deleteIfDead();
  // The continued value is not a new move. If it alone supplied the MIX, the answer is empty
  // although the MIX has been replaced.
  if (continued) moves.erase(moves.begin());
  return moves;
}

void LowerMixesToMoves(FlowGraph& graph) {
  if (graph.target().traits().hasMixSources) return;
  std::vector<IRInst*> mixes;
  graph.forEachInstruction([&](IRInst* inst) {
    // The MIXes are gathered first because lowering inserts and deletes instructions, which must
    // not happen during the walk.
    if (inst->is(Category::Mix)) mixes.push_back(inst);
  });
  for (IRInst* mix : mixes) LowerMixToMoves(*mix);
}

}  // namespace vek::sc
