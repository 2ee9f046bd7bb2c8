#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/mix.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"
#include "sc/targets/target_compiler.h"

// Constants that a target reads for free through a source's swizzle: a source's constant channels come from a MIX of
// literals instead of a register, and a constant that an instruction leaves in a channel it does not write is
// computed by it, so that the channel no longer waits for the previous value.
namespace vek::sc {
namespace {

/// Operations whose sources can be given values that make each channel yield a wanted constant.
bool IsAbsorbableOp(const IRInst& inst) {
  if (!inst.is(Op::ADD_V, Op::MUL_V, Op::MULADD_V, Op::MAX_V, Op::MIN_V, Op::MOV_V)) return false;
  for (int i = 1; i <= inst.numSources(); ++i) {
    if (inst.source(i).hasModifier()) return false;
  }
  return true;
}

/// The positions at which source i is read.
ChannelSet ReadPositions(const IRInst& inst, int i) {
  return inst.sourceChannelUse(i, inst.dest.mask.computed()) & inst.source(i).swizzle.positions();
}

/// The MIX that each source of one instruction reads, made when a channel first needs one. Each passes on what its
/// source read, position by position, so the instruction reads it in place.
class SourceMixes {
 public:
  explicit SourceMixes(IRInst& inst) : inst_(inst) {}

  IRInst& of(int i) {
    IRInst*& mix = mixes_[i - 1];
    if (mix) return *mix;
    const IROperand& old = inst_.source(i);
    positions_[i - 1] = ReadPositions(inst_, i);
    mix = NewMix(2, WriteMask(positions_[i - 1]), old.def(), 0.0f);
    mix->source(1).swizzle = old.swizzle.restricted(positions_[i - 1]);
    return *mix;
  }

  /// Position c of source i reads `bits`.
  void supply(int i, int c, uint32_t bits) {
    IRInst& mix = of(i);
    mix.source(1).swizzle.set(c, Swizzle::kUnused);
    mix.dest.mask.set(c, ChannelWrite::Result);
    SupplyLiteral(mix, c, bits);
    positions_[i - 1].add(c);
  }

  /// Links the MIX instructions in front of the instruction and lets its sources read them.
  bool finish(ValueNumberRecord& record) {
    bool made = false;
    for (int i = 1; i <= kMaxSources; ++i) {
      IRInst* mix = mixes_[i - 1];
      if (!mix) continue;
      RemoveUnusedSources(*mix);
      if (IRInst* inner = mix->sourceDef(1); inner && inner->is(Op::MIX)) MergeMixIntoMix(*inner, *mix);
      inst_.block()->insertBefore(&inst_, mix);
      record.numbering().recordOf(*mix);
      record.rebindSource(i, mix, Swizzle::inPlace(positions_[i - 1]), false, false);
      ++record.numbering().counters.mixRewrites;
      made = true;
    }
    return made;
  }

 private:
  static constexpr int kMaxSources = 3;
  IRInst& inst_;
  std::array<IRInst*, kMaxSources> mixes_{};
  std::array<ChannelSet, kMaxSources> positions_{};
};

/// The constant that source i reads at position c, when the target can read it for free.
std::optional<uint32_t> AbsorbableAt(const ValueNumberRecord& r, int i, int c) {
  const std::optional<uint32_t> value = r.constantValue(r.operandValue(i, c));
  if (!value || !r.graph().target().canAbsorbConstant(*value)) return std::nullopt;
  return value;
}

/// Step one: a source of a value that the compiler follows reads its constant channels from literals.
void AbsorbSourceConstants(ValueNumberRecord& r, SourceMixes& mixes) {
  IRInst& inst = r.instruction();
  for (int i = 1; i <= std::min(inst.numSources(), 3); ++i) {
    const IROperand& source = inst.source(i);
    const IRInst* def = source.def();
    if (!def || source.hasModifier() || RegFileIsConstant(def->dest.file) || IsMixLiteral(def) || def->is(Op::MIX))
      continue;
    const ChannelSet read = ReadPositions(inst, i);
    std::array<std::optional<uint32_t>, kChannels> constants{};
    int found = 0;
    for (int c : read) found += (constants[c] = AbsorbableAt(r, i, c)).has_value();
    // A source of nothing but constants reads a literal of its own.
    if (found == 0 || found == read.count()) continue;
    for (int c : read) {
      if (constants[c]) mixes.supply(i, c, *constants[c]);
    }
  }
}

/// Step two: a constant that the previous value holds in an unwritten channel is computed by the instruction.
void AbsorbPreviousConstants(ValueNumberRecord& r, SourceMixes& mixes) {
  IRInst& inst = r.instruction();
  IRInst* previous = inst.prevValue();
  if (!previous || inst.clamp || inst.resultShift != 0 || !IsAbsorbableOp(inst) || inst.numSources() > 3) return;
  const ValueNumberRecord& held = r.numbering().recordOf(*previous);
  const TargetCompiler& target = r.graph().target();
  for (int c : ~inst.writtenChannels()) {
    const std::optional<uint32_t> value = r.constantValue(held.result.number[c]);
    if (!value || !target.canAbsorbConstant(*value)) continue;
    std::array<uint32_t, 3> supplied{};
    bool absorbable = true;
    for (int i = 1; i <= inst.numSources(); ++i) {
      const std::optional<uint32_t> wanted = MixFoldValue(inst, i, std::bit_cast<float>(*value));
      absorbable &= wanted && target.canAbsorbConstant(*wanted);
      if (absorbable) supplied[i - 1] = *wanted;
    }
    if (!absorbable) continue;
    for (int i = 1; i <= inst.numSources(); ++i) mixes.supply(i, c, supplied[i - 1]);
    inst.dest.mask.set(c, ChannelWrite::Result);
    r.foldedConstant[c] = r.constantOf(held.result.number[c]);
  }
}

}  // namespace

bool ValueNumberRecord::absorbConstantChannels() {
  IRInst& inst = instruction();
  FlowGraph& graph = this->graph();
  if (!inst.isAluOp() || inst.isExport() || inst.is(Op::MIX) || inst.isPhi() || inst.block()->is(BlockKind::IfHeader))
    return false;
  if (!context().isOptionEnabled(Option::ConstantsThroughMix) || !context().isOptionEnabled(Option::MixLowering))
    return false;
  if (numbering().counters.mixRewrites >= context().limits().mixRewrites) return false;
  if (!graph.target().canAbsorbConstant(0)) return false;
  SourceMixes mixes(inst);
  AbsorbSourceConstants(*this, mixes);
  AbsorbPreviousConstants(*this, mixes);
  return mixes.finish(*this);
}

}  // namespace vek::sc
