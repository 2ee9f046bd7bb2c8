#include "sc/targets/vorn/pixel/pixel_target_info.h"

#include "sc/ir/flow_graph.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/vorn/pixel/vorn_pixel_compiler.h"

namespace vek::sc {

using vorn_pixel::Form;
using vorn_pixel::OperationOf;

bool IsPixelTextureInstruction(const IRInst& inst) {
  const vorn_pixel::Operation* operation = OperationOf(inst.op());
  return operation && (operation->form == Form::Texture || operation->form == Form::Kill);
}

bool TakesPixelRecord(const IRInst& inst) {
  if (!HasCode(inst) || inst.isPhi() || inst.isMarker() || inst.isBranch() || inst.is(Category::Mix) ||
      inst.isPresubOp())
    return false;
  return inst.isExport() || inst.isAluOp() || inst.isTextureOp() || inst.is(Category::Kill) ||
         inst.is(Category::Derivative);
}

VornPixelTargetInfo::VornPixelTargetInfo(VornPixelCompiler& compiler)
    : TargetInfo(compiler.context()), compiler_(compiler) {}

std::optional<int64_t> VornPixelTargetInfo::ValueKey(const IRInst& def, Swizzle swizzle, bool unified) {
  if (def.is(Category::Undefined) || def.dest.file == RegFile::InlineConst) return std::nullopt;
  if (def.dest.file == RegFile::FloatConst) return int64_t{2} << 40 | def.dest.number;
  // The unified class reads a value that its inline floats hold from an address of its own, as the assembler does.
  if (unified && def.dest.file == RegFile::Literal) {
    if (const std::optional<uint32_t> code = vorn_pixel::InlineFloatCodeOf(def, swizzle))
      return int64_t{3} << 40 | *code;
  }
  return int64_t{1} << 40 | def.id();
}

void VornPixelTargetInfo::resetGroup() {
  TargetInfo::resetGroup();
  units_ = {};
  slots_ = {};
  texture_ = false;
  members_ = 0;
}

UnitUsage VornPixelTargetInfo::unitUsage(const IRInst& inst) const {
  if (!TakesPixelRecord(inst) || inst.has(InstFlag::NoSlot)) return UnitUsage::None;
  const vorn_pixel::Operation* operation = OperationOf(inst.op());
  if (!operation || IsPixelTextureInstruction(inst)) return UnitUsage::WholeGroup;
  const vorn_pixel::Units units = vorn_pixel::UnitsOf(inst, *operation);
  if (units.rgb && units.alpha) return UnitUsage::WholeGroup;
  return units.alpha ? UnitUsage::Second : UnitUsage::First;
}

bool VornPixelTargetInfo::fits(const IRInst& inst, vorn_pixel::Units& units, vorn_pixel::SlotAssignment& slots) const {
  const vorn_pixel::Operation* operation = OperationOf(inst.op());
  if (!operation || IsPixelTextureInstruction(inst)) return false;
  const vorn_pixel::Units wanted = vorn_pixel::UnitsOf(inst, *operation);
  if ((wanted.rgb && units.rgb) || (wanted.alpha && units.alpha)) return false;
  units.rgb |= wanted.rgb;
  units.alpha |= wanted.alpha;
  const bool unified = compiler_.isUnified();
  return AddReads(inst, slots, [&](const IRInst& def, Swizzle swizzle) { return ValueKey(def, swizzle, unified); });
}

namespace {

bool ReadsAnyPreSubtract(const IRInst& inst) {
  for (int i = 1; i <= inst.numSources(); ++i) {
    if (const IRInst* def = inst.sourceDef(i); def && def->isPresubOp()) return true;
  }
  return false;
}

}  // namespace

/// An operation of one channel runs on either unit: in w on the alpha unit, in x on the RGB unit. Its sources follow
/// it channel by channel, so only the plain operations move, only a value that no other shares its register with, and
/// none that reads a pre-subtract, whose operands keep their channels.
bool MayTakeEitherUnit(const IRInst& inst) {
  const vorn_pixel::Operation* operation = OperationOf(inst.op());
  return operation && operation->form == Form::Plain && inst.opcode().channelUse == ChannelUse::PerChannel &&
         TakesPixelRecord(inst) && !inst.isExport() && inst.writtenChannels().count() == 1 &&
         !inst.dest.mask.hasConstants() && inst.hasUnpinnedRegDest() && !inst.hasPrevValue() &&
         !inst.has(InstFlag::Global | InstFlag::FixedRegister) && inst.predicate == PredicateMode::Always;
}

bool VornPixelTargetInfo::canMoveResult(const IRInst& inst) const {
  return MayTakeEitherUnit(inst) && !ReadsAnyPreSubtract(inst);
}

namespace {

/// A pre-subtract of one value, with itself or alone, that reads it in place in the one channel that it writes: when
/// the value moves, the pre-subtract can move with it.
bool FollowsItsOperand(const IRInst& presub) {
  const ChannelSet written = presub.writtenChannels();
  if (written.count() != 1 || presub.predicate != PredicateMode::Always || !vorn_pixel::PreSubtractFormOf(presub))
    return false;
  const int channel = written.first();
  for (int j = 1; j <= presub.numSources(); ++j) {
    const Swizzle swizzle = presub.source(j).swizzle;
    if (presub.sourceDef(j) != presub.sourceDef(1) || swizzle.positions() != written || swizzle[channel] != channel)
      return false;
  }
  return true;
}

}  // namespace

/// Each reader of the pre-subtract must still run in a record of its own once the pre-subtract and its value have
/// moved to `channel`: the pre-subtract is then the other unit's, and takes that unit's first two addresses.
bool VornPixelTargetInfo::readersRunWithPreSubtractIn(const IRInst& presub, int channel) const {
  const int old = presub.writtenChannels().first();
  IRInst* moved = presub.clone();
  moved->dest.mask = WriteMask::only(channel);
  for (int j = 1; j <= moved->numSources(); ++j) {
    moved->source(j).swizzle = Swizzle::unused();
    moved->source(j).swizzle.set(channel, channel);
  }
  for (const IRInst* user : presub.users()) {
    if (!TakesPixelRecord(*user) || IsPixelTextureInstruction(*user) || !OperationOf(user->op())) return false;
    IRInst* trial = user->clone();
    for (int i = 1; i <= trial->numSources(); ++i) {
      if (trial->sourceDef(i) != &presub) continue;
      trial->setSourceDef(i, moved);
      Swizzle& swizzle = trial->source(i).swizzle;
      for (int position : swizzle.positions()) {
        if (swizzle[position] == old) swizzle.set(position, channel);
      }
    }
    if (!runsAlone(*trial)) return false;
  }
  return true;
}

/// A record reads any channel of a slot in either unit; texture instructions read whole registers in place, and
/// a MIX passes the channel on to readers that are not asked. A reader of plain values still finds a slot for each,
/// whichever address the value moves to; one that also reads a pre-subtract has only one slot left. A pre-subtract
/// of the value alone moves with it where each of its readers still runs with it in any channel the value may take.
bool VornPixelTargetInfo::readsAnyChannel(const IRInst& reader, int source) const {
  if (reader.isPresubOp()) {
    if (!FollowsItsOperand(reader)) return false;
    if (reader.writesChannel(kW))
      return readersRunWithPreSubtractIn(reader, kX) && readersRunWithPreSubtractIn(reader, kY) &&
             readersRunWithPreSubtractIn(reader, kZ);
    return readersRunWithPreSubtractIn(reader, kW);
  }
  if (!TakesPixelRecord(reader) || !OperationOf(reader.op()) || IsPixelTextureInstruction(reader) ||
      source > reader.numSources())
    return false;
  return !ReadsAnyPreSubtract(reader);
}

/// The unit that the open record leaves free. A value that leaves w takes z, x and y in turn, so that values moved
/// one after another may share a register.
int VornPixelTargetInfo::chooseResultChannel(const IRInst& inst) const {
  const int own = inst.writtenChannels().first();
  if (own == kW) {
    if (!units_.alpha || units_.rgb) return own;
    const int channel = nextColorChannel_;
    nextColorChannel_ = (nextColorChannel_ + 1) % kW;
    return channel;
  }
  return units_.rgb && !units_.alpha ? kW : own;
}

/// A colour result that closes its record alone goes to w, which the alpha unit computes, and leaves x, y and z of
/// its register to values of more channels.
int VornPixelTargetInfo::finishResultChannel(const IRInst& inst) const {
  const int own = inst.writtenChannels().first();
  return own != kW && units_.rgb && !units_.alpha ? kW : own;
}

namespace {

/// Source i of the dot product, reading at each of the positions the component that it reads at `term`.
IROperand TermRead(const IRInst& dot, int i, int term, ChannelSet positions) {
  IROperand operand = dot.source(i);
  const int component = operand.swizzle[term];
  operand.swizzle = Swizzle::unused();
  for (int c : positions) operand.swizzle.set(c, component);
  return operand;
}

/// Source i of a three-term dot product, reading the two terms other than `term` in x and y.
IROperand OtherTermsRead(const IRInst& dot, int i, int term) {
  IROperand operand = dot.source(i);
  Swizzle swizzle = Swizzle::unused();
  int position = kX;
  for (int t = kX; t <= kZ; ++t) {
    if (t != term) swizzle.set(position++, operand.swizzle[t]);
  }
  operand.swizzle = swizzle;
  return operand;
}

/// A part of a dot product: the operation, its one written channel and its sources.
struct DotSplit {
  Op op;
  int channel;
  std::array<IROperand, 3> sources;
  int count;
};

/// The part that computes `term` of the dot product: for a four-term product the first three terms, in x on the
/// colour unit; otherwise that one term, in w on the alpha unit, the added value of a two-term product with it.
DotSplit PartOf(const IRInst& dot, int term) {
  const ChannelSet w = ChannelSet::only(kW);
  switch (dot.op()) {
    case Op::DOT4_V: {
      IROperand a = dot.source(1), b = dot.source(2);
      a.swizzle = a.swizzle.restricted(ChannelSet("xyz"));
      b.swizzle = b.swizzle.restricted(ChannelSet("xyz"));
      return {Op::DOT3_V, kX, {a, b, {}}, 2};
    }
    case Op::DOT3_V: return {Op::MUL_V, kW, {TermRead(dot, 1, term, w), TermRead(dot, 2, term, w), {}}, 2};
    default:
      return {Op::MULADD_V, kW, {TermRead(dot, 1, term, w), TermRead(dot, 2, term, w), TermRead(dot, 3, kZ, w)}, 3};
  }
}

/// What the dot product computes once it reads `part` for the terms that the part computes.
DotSplit RemainderOf(const IRInst& dot, int term, const IROperand& part) {
  const ChannelSet written = dot.writtenChannels();
  const auto partIn = [&](ChannelSet positions) {
    IROperand operand = part;
    const int component = operand.swizzle.firstComponent();
    operand.swizzle = Swizzle::unused();
    for (int c : positions) operand.swizzle.set(c, component);
    return operand;
  };
  switch (dot.op()) {
    case Op::DOT4_V:
      return {Op::MULADD_V, -1, {TermRead(dot, 1, kW, written), TermRead(dot, 2, kW, written), partIn(written)}, 3};
    case Op::DOT3_V:
      return {Op::DOT2ADD_V,
              -1,
              {OtherTermsRead(dot, 1, term), OtherTermsRead(dot, 2, term), partIn(ChannelSet::only(kZ))},
              3};
    default: {
      const int other = 1 - term;
      return {
          Op::MULADD_V, -1, {TermRead(dot, 1, other, written), TermRead(dot, 2, other, written), partIn(written)}, 3};
    }
  }
}

void SetSources(IRInst& inst, const DotSplit& split) {
  for (int i = 0; i < split.count; ++i) inst.setSource(i + 1, split.sources[static_cast<size_t>(i)]);
}

void DropSources(IRInst& inst) {
  while (inst.numSources() > 0) inst.removeSource(inst.numSources());
}

/// The terms that a part may take, in the order they are tried: a four-term product gives its first three at once.
std::span<const int> TermsToSplit(const IRInst& dot) {
  static constexpr int kFour[] = {kW}, kThree[] = {kZ, kY, kX}, kTwo[] = {kY, kX};
  switch (dot.op()) {
    case Op::DOT4_V: return kFour;
    case Op::DOT3_V: return kThree;
    case Op::DOT2ADD_V: return kTwo;
    default: return {};
  }
}

/// A dot product whose sources the split may copy: plain reads of values, of one unit.
bool MaySplit(const IRInst& dot) {
  if (dot.hasPrevValue() || dot.predicate != PredicateMode::Always || dot.has(InstFlag::Pinned)) return false;
  for (int i = 1; i <= dot.numSources(); ++i) {
    const IRInst* def = dot.sourceDef(i);
    if (!def || def->isPresubOp() || def->is(Category::Mix)) return false;
  }
  return true;
}

}  // namespace

bool VornPixelTargetInfo::runsAlone(const IRInst& inst) const {
  vorn_pixel::Units units;
  vorn_pixel::SlotAssignment slots;
  return vorn_pixel::SourcesEncodable(inst, compiler_.isUnified()) && fits(inst, units, slots);
}

/// A dot product that finds no room gives the free unit a part of itself: a four-term product its first three terms
/// on the colour unit, the others one term on the alpha unit. What is left must still run in a record of its own.
/// On the base and extended classes a three-term product gives up at the first term that does not fit.
DotPart VornPixelTargetInfo::splitDotProduct(IRInst& dot) {
  if (!MaySplit(dot)) return {};
  FlowGraph& graph = dot.graph();
  for (const int term : TermsToSplit(dot)) {
    const DotSplit split = PartOf(dot, term);
    IRInst* part = graph.newInst(split.op);
    part->setNewTempDest(WriteMask::only(split.channel));
    SetSources(*part, split);
    bool accepted = runsAlone(*part) && canAddToGroup(*part);
    if (accepted) {
      IRInst* remainder = graph.newInst(RemainderOf(dot, term, {}).op);
      remainder->setNewTempDest(dot.dest.mask);
      SetSources(*remainder, RemainderOf(dot, term, graph.resultOf(part, Swizzle::replicate(split.channel))));
      accepted = runsAlone(*remainder);
      DropSources(*remainder);
    }
    if (accepted) return {part, split.channel, term};
    DropSources(*part);
    if (dot.is(Op::DOT3_V) && !compiler_.isUnified()) break;
  }
  return {};
}

void VornPixelTargetInfo::readSplitProduct(IRInst& dot, const DotPart& part) {
  const DotSplit remainder =
      RemainderOf(dot, part.product, dot.graph().resultOf(part.inst, Swizzle::replicate(part.channel)));
  dot.rebuildAs(remainder.op, {remainder.sources[0], remainder.sources[1], remainder.sources[2]});
}

/// A texture instruction stands alone; two ALU operations share a record when each takes a unit that the other
/// leaves free and their sources fit the slots.
bool VornPixelTargetInfo::canAddToGroup(IRInst& inst) {
  if (unitUsage(inst) == UnitUsage::None) return true;
  if (IsPixelTextureInstruction(inst) || !OperationOf(inst.op())) return members_ == 0;
  if (texture_) return false;
  vorn_pixel::Units units = units_;
  vorn_pixel::SlotAssignment slots = slots_;
  return fits(inst, units, slots);
}

void VornPixelTargetInfo::addToGroup(IRInst& inst) {
  groupOpen_ = true;
  if (unitUsage(inst) == UnitUsage::None) return;
  ++members_;
  if (IsPixelTextureInstruction(inst) || !OperationOf(inst.op())) {
    texture_ = true;
    return;
  }
  fits(inst, units_, slots_);
}

bool VornPixelTargetInfo::isGroupFull() const { return texture_ || (units_.rgb && units_.alpha); }

bool VornPixelTargetInfo::isGroupEmpty() const { return members_ == 0; }

bool VornPixelPhaseTracker::isFetchLike(const IRInst& inst) const { return IsPixelTextureInstruction(inst); }

std::optional<int> VornPixelTargetInfo2::edgeLatency(const IRInst& producer, const IRInst& consumer, int) const {
  constexpr int kQuadLatency = 2;
  if (producer.isAluOp() && consumer.is(Op::DSX_V, Op::DSX, Op::DSY_V, Op::DSY)) return kQuadLatency;
  return std::nullopt;
}

bool VornPixelTargetInfo2::selectPriorityMode(const BlockShape& shape) const {
  constexpr int kDeepFetches = 24, kMany = 16;
  if (context_.retry.minimiseRegisters) return false;
  if (context_.retry.maximiseParallelism || shape.widestFetchLevel >= kDeepFetches) return true;
  return shape.longestPath >= kMany && 4 * shape.longestPath < shape.estimatedCycles;
}

}  // namespace vek::sc
