#include "sc/targets/yolt/yolt_target_info.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/ir/literals.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/yolt/legalize.h"
#include "sc/targets/yolt/yolt_compiler.h"

namespace vek::sc {
namespace {

template <size_t N>
float Score(const float (&table)[N], int index) {
  return table[std::clamp<int>(index, 1, N) - 1];
}

/// A fitted model of whether a pixel program gains more from few registers than from a short schedule.
bool ScoreFavoursFewRegisters(const BlockShape& shape) {
  constexpr float kByParallelism[] = {-2.356652f, -1.775162f, -0.9836032f, 0.1329842f, 2.197225f,
                                      2.839078f,  2.80336f,   3.701302f,   3.806663f,  3.988984f};
  constexpr float kByLength[] = {-4.162997f, -3.277534f, -3.399277f, -1.873221f, -0.9569303f, 0.8500966f, 0.6106167f,
                                 0.8013065f, 0.4786891f, 0.8578187f, 0.9076665f, 1.092658f,   2.762721f,  3.74355f,
                                 3.520406f,  3.74355f,   2.827259f,  2.134112f,  2.827259f,   3.232724f,  2.134112f,
                                 2.134112f,  1.440965f,  1.440965f,  2.827259f};
  constexpr float kByFetches[] = {-3.302859f, -3.370856f,  -2.29975f,   -1.201138f, -0.06843554f,
                                  0.4141307f, 0.03433338f, 0.01093579f, 0.396739f,  0.3087702f,
                                  0.2086868f, 2.259958f,   1.723814f,   4.234038f,  1.749132f,
                                  2.606582f,  3.946356f,   3.40736f,    4.100507f,  4.927186f};
  constexpr float kByInputs[] = {-0.9607005f, -0.8353217f, -0.3389754f, -0.3227734f, 0.117783f,
                                 -0.1625189f, 0.5166907f,  1.161133f,   2.698f,      3.901973f};
  constexpr float kBias = 2.2422519f;
  const int path = std::max(shape.longestPath, 1);
  return Score(kByLength, (shape.estimatedCycles + 5) / 5) +
             Score(kByParallelism, (path + 4 * shape.estimatedCycles) / (2 * path)) +
             Score(kByFetches, shape.widestFetchLevel) + Score(kByInputs, shape.valuesAtStart) >
         kBias;
}

constexpr uint32_t kZeroBits = 0;
constexpr uint32_t kOneBits = 0x3F800000;

/// Whether a factor (1 or 2) of a product of an eight-source dot product is the literal with these bits.
bool FactorIs(const IRInst& dot, int product, int factor, uint32_t bits) {
  const std::optional<Literal> value = SourceLiteral(dot, 2 * product + factor, product);
  return value && value->known() && value->bits == bits;
}

bool SecondFactorIs(const IRInst& dot, int product, uint32_t bits) { return FactorIs(dot, product, 2, bits); }

/// Source i of `from`, read in `channel` only, with the component that it read at `position`.
IROperand ReadInChannel(const IRInst& from, int i, int position, int channel) {
  IROperand operand = from.source(i);
  const int component = operand.swizzle[position];
  operand.swizzle = Swizzle::unused();
  operand.swizzle.set(channel, component);
  return operand;
}

/// Source i of `from`, with the component that it read at `position`, in each of the `channels`.
IROperand ReadInChannels(const IRInst& from, int i, int position, ChannelSet channels) {
  IROperand operand = from.source(i);
  operand.swizzle = Swizzle::replicate(operand.swizzle[position]).restricted(channels);
  return operand;
}

}  // namespace

YoltTargetInfo::YoltTargetInfo(YoltCompiler& compiler) : TargetInfo(compiler.context()), compiler_(compiler) {}

void YoltTargetInfo::finishProgram(FlowGraph& graph) { LegalizeProgram(graph, *this); }

void YoltTargetInfo::resetGroup() {
  TargetInfo::resetGroup();
  group_ = {};
  taken_ = false;
  trialInst_ = nullptr;
}

ReadFit YoltTargetInfo::fit(MachineGroup& group) const {
  ConstantWindows windows;
  if (!ReserveWindows(group, *this, windows)) return ReadFit::TooManyConstants;
  return FitReads(group, compiler_.constantReads());
}

/// The group is rebuilt as the scheduler placed it, from the instructions that take slots.
bool YoltTargetInfo::groupFitsWith(IRInst& inst, int i, const IROperand& instead) const {
  const auto takesSlots = [&](const IRInst& member) {
    const UnitUsage usage = unitUsage(member);
    return usage == UnitUsage::First || usage == UnitUsage::Second;
  };
  if (!takesSlots(inst)) return false;
  MachineGroup group;
  for (const IRInst* member : IssueGroupOf(inst)) {
    if (!takesSlots(*member)) continue;
    const bool inScalarSlot = member->has(InstFlag::ScalarSlot);
    const bool added = member == &inst ? AddToGroup(group, *member, inScalarSlot, {i, instead})
                                       : AddToGroup(group, *member, inScalarSlot);
    if (!added) return false;
  }
  return fit(group) == ReadFit::Fits;
}

bool YoltTargetInfo::tryPlace(IRInst& inst, bool inScalarSlot) {
  const int slot = inScalarSlot ? yolt::kScalarSlot : inst.writtenChannels().first();
  if (slot >= 0 && group_.slots[slot]) return false;
  MachineGroup trial = group_;
  if (!AddToGroup(trial, inst, inScalarSlot)) return false;
  if (MachineGroup settled = trial; fit(settled) != ReadFit::Fits) return false;
  trial_ = trial;
  trialInst_ = &inst;
  trialInScalarSlot_ = inScalarSlot;
  return true;
}

/// The last placement that fitted serves only while the instruction still lowers to it: the scheduler may move its
/// channel or rebind a source after asking.
bool YoltTargetInfo::holdsTrialOf(const IRInst& inst) const {
  if (trialInst_ != &inst) return false;
  MachineGroup again = group_;
  return AddToGroup(again, inst, trialInScalarSlot_) && again == trial_;
}

bool YoltTargetInfo::canAddToGroup(IRInst& inst) {
  // A refusal leaves no placement behind for `addToGroup` to take.
  trialInst_ = nullptr;
  switch (unitUsage(inst)) {
    case UnitUsage::None: return true;
    case UnitUsage::WholeGroup: return isGroupEmpty();
    case UnitUsage::Second: return !taken_ && tryPlace(inst, true);
    default: return !taken_ && (tryPlace(inst, false) || (CanUseScalarSlot(inst) && tryPlace(inst, true)));
  }
}

void YoltTargetInfo::addToGroup(IRInst& inst) {
  const UnitUsage usage = unitUsage(inst);
  if (usage == UnitUsage::None) return;
  if (usage == UnitUsage::WholeGroup) {
    taken_ = true;
  } else {
    if (!holdsTrialOf(inst) && !canAddToGroup(inst)) context_.raiseError(CompileError::Internal);
    group_ = trial_;
    inst.flags.set(InstFlag::ScalarSlot, trialInScalarSlot_);
  }
  trialInst_ = nullptr;
  groupOpen_ = true;
}

bool YoltTargetInfo::isGroupFull() const {
  return taken_ || std::all_of(group_.slots.begin(), group_.slots.end(), [](auto& slot) { return slot.has_value(); });
}

// Every dot product is in its eight-source form by now. Products whose second factor is a literal 0 add nothing and
// stay where they are. A top product that multiplies by a literal 1, as an earlier split leaves it, becomes the addend
// of a multiply-add that takes on a product below it; once that is product 0 the dot product stays whole.
DotPart YoltTargetInfo::splitDotProduct(IRInst& dot) {
  if (!dot.is(Op::DOT4_8S, Op::DOT4IEEE_8S)) return {};
  const bool ieee = dot.is(Op::DOT4IEEE_8S);
  int highest = kChannels - 1;
  while (highest >= 0 && SecondFactorIs(dot, highest, kZeroBits)) --highest;
  if (highest < 0) return {};
  const bool addsTop = SecondFactorIs(dot, highest, kOneBits);
  const int first = addsTop ? highest - 1 : highest;
  // The strict form keeps its order of additions but for the top product.
  const int last = ieee ? first : 0;
  if (first < 0) return {};

  IRInst* part =
      dot.graph().newInst(addsTop ? (ieee ? Op::MULADD_IEEE : Op::MULADD_V) : (ieee ? Op::MUL_IEEE : Op::MUL_V));
  part->setNewTempDest(WriteMask::only(kX));
  part->flags.set(InstFlag::FeedsPosition, dot.has(InstFlag::FeedsPosition));
  // The part writes the channel of its product's slot, so that the dot product reads it from that slot's own bank.
  for (int p = first; p >= last; --p) {
    part->dest.mask = WriteMask::only(p);
    part->setSource(1, ReadInChannel(dot, 2 * p + 1, p, p));
    part->setSource(2, ReadInChannel(dot, 2 * p + 2, p, p));
    if (addsTop) part->setSource(3, ReadInChannel(dot, 2 * highest + 1, highest, p));
    if (canAddToGroup(*part)) return {part, p, p, addsTop ? highest : -1};
  }
  while (part->numSources() > 0) part->removeSource(part->numSources());
  return {};
}

// A dot product left with one product, or with one and the part that adds the others, becomes a multiply or a
// multiply-add in the slots of the channels it writes, where the dot product took all four, when an empty group can
// hold it. The products that fall away are zero: of the strict form only those of two literal zeros, as its zero times
// infinity is no number. Two terms sum alike in either order, and the zeros change nothing in the plain form, whose
// products are never a negative zero; the strict form's sum of two negative zeros keeps its sign, where the zeros of
// the dot product made it positive.
void YoltTargetInfo::readSplitProduct(IRInst& dot, const DotPart& part) {
  TargetInfo::readSplitProduct(dot, part);
  if (!dot.is(Op::DOT4_8S, Op::DOT4IEEE_8S)) return;
  const bool ieee = dot.is(Op::DOT4IEEE_8S);
  int left = 0, other = -1;
  for (int p = 0; p < kChannels; ++p) {
    if (FactorIs(dot, p, 2, kZeroBits) && (!ieee || FactorIs(dot, p, 1, kZeroBits))) continue;
    ++left;
    if (p != part.product) other = p;
  }
  if (left > 2) return;
  const ChannelSet written = dot.writtenChannels();
  const auto factor = [&](int product, int which) {
    return ReadInChannels(dot, 2 * product + which, product, written);
  };
  const IROperand a = factor(left == 1 ? part.product : other, 1), b = factor(left == 1 ? part.product : other, 2);
  const IROperand sum = factor(part.product, 1);
  const Op op = left == 1 ? (ieee ? Op::MUL_IEEE : Op::MUL_V) : (ieee ? Op::MULADD_IEEE : Op::MULADD_V);
  IRInst* trial = dot.graph().newInst(op);
  trial->setNewTempDest(dot.dest.mask);
  trial->setSource(1, a);
  trial->setSource(2, b);
  if (left == 2) trial->setSource(3, sum);
  const bool fits = fitsAlone(*trial);
  while (trial->numSources() > 0) trial->removeSource(trial->numSources());
  if (!fits) return;
  if (left == 1) {
    dot.rebuildAs(op, {a, b});
  } else {
    dot.rebuildAs(op, {a, b, sum});
  }
}

bool YoltTargetInfo::fitsAlone(const IRInst& inst) const {
  const auto fitsIn = [&](bool inScalarSlot) {
    MachineGroup group;
    return AddToGroup(group, inst, inScalarSlot) && fit(group) == ReadFit::Fits;
  };
  return fitsIn(false) || (CanUseScalarSlot(inst) && fitsIn(true));
}

UnitUsage YoltTargetInfo::unitUsage(const IRInst& inst) const {
  const TargetOpcodeDesc& desc = inst.desc();
  if (inst.has(InstFlag::NoSlot)) return UnitUsage::None;
  if (inst.has(InstFlag::Pinned) || !desc.has(OpFlag::Grouped) || desc.group == OpGroup::Fog)
    return UnitUsage::WholeGroup;
  if (desc.has(OpFlag::Vector)) return UnitUsage::First;
  return desc.has(OpFlag::Scalar) ? UnitUsage::Second : UnitUsage::WholeGroup;
}

bool YoltTargetInfo::isChannelMovable(const IRInst& inst) const {
  return unitUsage(inst) == UnitUsage::First && CanUseScalarSlot(inst);
}

bool YoltTargetInfo::canMoveResult(const IRInst& inst) const {
  const bool oneSlot = isChannelMovable(inst) || unitUsage(inst) == UnitUsage::Second;
  return oneSlot && inst.hasUnpinnedRegDest() && !inst.has(InstFlag::Global | InstFlag::FixedRegister);
}

bool YoltTargetInfo::readsAnyChannel(const IRInst& reader, int) const {
  if (reader.is(Category::Export)) return !compiler_.settings().streamOut.enabled;
  if (reader.isAluOp()) return !IsMultiSlot(reader);
  return reader.isTextureOp() || reader.is(Category::BufferFetch, Category::Projection) || reader.is(Op::CB_LOAD);
}

/// The result keeps its own channel while that slot is free; otherwise it takes the first free channel from x to w.
/// With no channel slot free it keeps its channel, and the scalar slot writes that.
int YoltTargetInfo::chooseResultChannel(const IRInst& inst) const {
  const int own = inst.writtenChannels().first();
  if (unitUsage(inst) != UnitUsage::First || !group_.slots[own]) return own;
  for (int c = 0; c < kChannels; ++c) {
    if (!group_.slots[c]) return c;
  }
  return own;
}

/// An index passes through the address register, which serves it only five groups after its value is computed. A
/// product that a plain add or the addend of a multiply-add takes on unchanged costs it no time of its own.
std::optional<int> YoltTargetInfo::edgeLatency(const IRInst& producer, const IRInst& consumer, int source) const {
  constexpr int kAddressLatency = 5;
  if (producer.isSpecialRegProjection()) return kAddressLatency;
  if (!context_.isOptionEnabled(Option::PairMultiplyAdds) || consumer.has(InstFlag::FeedsPosition)) return {};
  const bool added = consumer.is(Op::MULADD_V) ? source == 3 : consumer.is(Op::ADD_V) && (source == 1 || source == 2);
  if (!added || !producer.desc().has(OpFlag::Vector) || producer.hasResultModifier()) return {};
  return consumer.source(source).hasModifier() ? std::nullopt : std::optional(0);
}

bool YoltTargetInfo::selectPriorityMode(const BlockShape& shape) const {
  if (context_.retry.minimiseRegisters) return false;
  if (context_.retry.maximiseParallelism) return true;

  const ProgramKind kind = compiler_.stage.kind;
  const int cycles = shape.estimatedCycles, registers = compiler_.tempRegisterCount();
  if (kind == ProgramKind::Vertex || kind == ProgramKind::Compute) {
    return cycles >= 85 || shape.widestFetchLevel + shape.valuesAtStart >= 18;
  }
  if (kind == ProgramKind::Pixel) {
    if (cycles > 32 && 5 * shape.fetches > shape.longestPath && 4 * shape.fetches > cycles) return true;
    if (registers < 90) return ScoreFavoursFewRegisters(shape);
  }
  return 7 * shape.widestFetchLevel >= registers || (shape.longestPath >= 16 && 6 * shape.longestPath < cycles);
}

int YoltTargetInfo::alternateWindowLimit() const {
  return compiler_.settings().alternateWindowLimit ? compiler_.settings().alternateWindowLimit : 4;
}

int YoltTargetInfo::registerBudget() const { return compiler_.tempRegisterCount() / 12; }

int YoltTargetInfo::cycleLookahead() const {
  return compiler_.settings().cycleLookahead ? compiler_.settings().cycleLookahead : 60;
}

YoltTargetInfo::Bound YoltTargetInfo::bound() const {
  if (counts_.firstUnit - counts_.secondUnit > counts_.eitherUnit) return Bound::VectorUnit;
  return kChannels * (counts_.secondUnit - counts_.firstUnit) > counts_.eitherUnit ? Bound::ScalarUnit : Bound::Neither;
}

int YoltTargetInfo::estimatedCycles() const {
  switch (bound()) {
    case Bound::VectorUnit: return counts_.firstUnit;
    case Bound::ScalarUnit: return counts_.secondUnit;
    default: return (kChannels * counts_.firstUnit + counts_.secondUnit + counts_.eitherUnit) / int{yolt::kSlotCount};
  }
}

int YoltTargetInfo::cyclesWithNode(const ScheduleNodeBase& node) const {
  const auto [either, vector, scalar] = node.pathWeights;
  switch (bound()) {
    case Bound::VectorUnit: return scalar + either;
    case Bound::ScalarUnit: return either / kChannels + vector;
    default: return (scalar + kChannels * vector + either) / int{yolt::kSlotCount};
  }
}

int YoltTargetInfo::cyclesWithNodeSplit(const ScheduleNodeBase& node) const {
  if (bound() == Bound::Neither || node.usage == UnitUsage::WholeGroup) return estimatedCycles();
  if (node.eitherUnit) return std::min(counts_.firstUnit, counts_.secondUnit);
  return node.usage == UnitUsage::First ? counts_.firstUnit : counts_.secondUnit;
}

bool YoltTargetInfo::allowsSharedConstantLine() const { return compiler_.settings().shareConstantLines; }

bool YoltTargetInfo::constantBuffersRelated(int a, int b) const {
  return allowsSharedConstantLine() && (compiler_.settings().relatedConstantBuffers[a] >> b & 1);
}

bool YoltClauseTracker::isFetchLike(const IRInst& inst) const {
  using enum Category;
  return inst.isTextureOp() || inst.is(BufferFetch, MemoryRead, ShareLoad, ShareStore) || inst.is(Op::CB_LOAD);
}

bool YoltClauseTracker::isClauseBreaker(const IRInst& inst) const {
  return inst.isExport() || inst.isStoreOp() || inst.is(Op::EMIT, Op::CUT, Op::EMIT_CUT) ||
         (inst.is(Op::LOAD) && !inst.is(Category::MemoryRead));
}

}  // namespace vek::sc
