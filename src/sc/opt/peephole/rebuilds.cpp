#include "sc/opt/peephole/rebuilds.h"

#include <optional>
#include <vector>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

struct SetRow {
  Op op;
  /// a < b is b > a.
  bool swapped;
};

/// By compare kind: the SET that holds where the test holds.
constexpr SetRow kSetOfCompare[] = {
    {Op::SETE_V, false}, {Op::SETNE_V, false}, {Op::SETGT_V, false}, {Op::SETGE_V, false},
    {Op::SETGT_V, true}, {Op::SETGE_V, true},  {Op::SETEi, false},   {Op::SETNEi, false},
};

struct CmovRow {
  Op select;
  /// Where the previous value is the third source: the move happens where the select takes its second.
  Op keepsThird;
  /// Where it is the second: the move happens where the select takes its third, which for the ordered tests is where
  /// the negated test holds the other way.
  Op keepsSecond;
  bool negatesTest;
};

constexpr CmovRow kCmovOfSelect[] = {
    {Op::CNDE_V, Op::CMOVEQ_V, Op::CMOVNE_V, false},
    {Op::CNDGE_V, Op::CMOVGE_V, Op::CMOVGT_V, true},
    {Op::CNDGT_V, Op::CMOVGT_V, Op::CMOVGE_V, true},
};

/// Values whose writes to an output stay apart: what the units fetch or interpolate, constants and undefined values.
bool KeepsOutputWritesApart(const IRInst& value) {
  return value.isTextureOp() || value.is(Category::BufferFetch, Category::LoadConst, Category::LoadVertex,
                                         Category::LoadInterp, Category::MemInit, Category::Undefined);
}

bool WritesSameOutput(const IRInst& a, const IRInst& b) {
  return a.has(InstFlag::Pinned) && b.has(InstFlag::Pinned) && a.dest.file == b.dest.file &&
         a.dest.number == b.dest.number;
}

/// Whether one instruction can do what `write` and `partner` do: the same operation on the same output, in one block
/// with no other write to that output between them, on channels apart, each reading its one source the same way.
bool CanMerge(const IRInst& write, const IRInst& partner) {
  if (&partner == &write || !partner.isLive() || partner.block() != write.block() || !WritesSameOutput(write, partner))
    return false;
  if (partner.op() != write.op() || partner.lastSource() != 1 || write.lastSource() != 1 || partner.hasPrevValue() ||
      write.hasPrevValue())
    return false;
  if (partner.clamp != write.clamp || partner.resultShift != write.resultShift ||
      partner.predicate != write.predicate || partner.extraCount() != write.extraCount())
    return false;
  if (!(partner.writtenChannels() & write.writtenChannels()).empty()) return false;
  const IROperand &a = write.source(1), &b = partner.source(1);
  if (a.neg != b.neg || a.abs != b.abs) return false;
  const bool partnerFirst = partner.isAtOrBefore(&write);
  for (const IRInst* inst = (partnerFirst ? partner : write).next(); inst != (partnerFirst ? &write : &partner);
       inst = inst->next()) {
    if (WritesSameOutput(*inst, write)) return false;
  }
  return true;
}

/// Reading `value` gives what the partner reads of `reached` in the channels that it reads: nothing on the chain of
/// previous values from `value` down to `reached` writes them.
bool ChainPassesThrough(const IRInst& value, const IRInst& reached, ChannelSet components) {
  for (const IRInst* link = &value; link != &reached; link = link->prevValue()) {
    if (!(link->writtenChannels() & components).empty()) return false;
  }
  return true;
}

/// The records of the outputs name the instruction that stays.
void RenameExport(FlowGraph& graph, const IRInst* gone, IRInst* kept) {
  ExportRecords& records = graph.exports;
  for (IRInst** entry : {&records.position, &records.pointSize, &records.targetIndex, &records.viewportIndex,
                         &records.firstColor, &records.depth, &records.stencil, &records.coverageMask}) {
    if (*entry == gone) *entry = kept;
  }
}

void Merge(IRInst& write, IRInst& partner) {
  FlowGraph& graph = write.graph();
  IROperand source = write.source(1);
  source.swizzle = source.swizzle.restricted(write.writtenChannels())
                       .filledFrom(partner.source(1).swizzle.restricted(partner.writtenChannels()));
  write.dest.mask = write.dest.mask.overlaid(partner.dest.mask);
  write.liveChannels |= partner.liveChannels;
  write.alphaChannels |= partner.alphaChannels;
  write.setSource(1, source);
  RenameExport(graph, &partner, &write);
  partner.remove();
  ++graph.rewriteCounts.mergedFixedWrites;
}

/// Looks for the partner through `value` and then the values that it continues, four at most.
template <class FindPartner>
bool MergeWithPartner(IRInst& write, FindPartner find) {
  FlowGraph& graph = write.graph();
  if (!graph.isOptionEnabled(Option::SplitAlphaExports) || !write.isLive() || !write.has(InstFlag::Pinned) ||
      write.lastSource() < 1 || !write.dest.mask.isXyzOrWOnly())
    return false;
  IRInst* const value = write.sourceDef(1);
  IRInst* reached = value;
  for (int step = 0; step < 4 && reached; ++step) {
    if (KeepsOutputWritesApart(*reached)) return false;
    if (IRInst* partner = find(*reached)) {
      if (!ChainPassesThrough(*value, *reached, partner->sourceComponentsRead(1))) return false;
      Merge(write, *partner);
      return true;
    }
    reached = reached->prevValue();
  }
  return false;
}

}  // namespace

Op SetOpcodeOf(CompareKind kind) { return kSetOfCompare[static_cast<size_t>(kind)].op; }

void CompareToSet(IRInst& compare) {
  VEK_ASSERT(compare.is(Op::IR_CMP2) && compare.compareKind < CompareKind::None);
  if (IRBlock* block = compare.block()) {
    if (auto* header = block->as<IfHeaderBlock>(); header && header->condition == &compare) header->condition = nullptr;
  }
  const SetRow row = kSetOfCompare[static_cast<size_t>(compare.compareKind)];
  const IROperand a = compare.source(1), b = compare.source(2);
  compare.rebuildAs(row.op, {row.swapped ? b : a, row.swapped ? a : b});
  compare.flags.clear(InstFlag::SideEffect | InstFlag::Keep | InstFlag::Root | InstFlag::HoldsCompareKind);
  compare.compareKind = CompareKind::None;
  compare.setNewTempDest(WriteMask::only(kX));
  compare.dropUnwrittenChannelReads();
  ++compare.graph().rewriteCounts.setsFromCompares;
}

void SelectFromCondition(IRInst& phi, const IROperand& condition) {
  FlowGraph& graph = phi.graph();
  const IROperand taken = phi.source(1), otherwise = phi.source(2);
  const IRInst* test = condition.def();
  const int component = condition.swizzle[kX];
  if (test && component < kChannels && test->hasLiteralChannel(component)) {
    // Only the sign bit set is a zero too.
    const bool holds = !test->literal()[component].isZero();
    phi.rebuildAs(Op::MOV_V, {holds ? taken : otherwise});
    ++graph.rewriteCounts.selectsAsMoves;
    return;
  }
  IROperand tested = condition;
  tested.swizzle = Swizzle::replicate(component).restricted(phi.writtenChannels());
  phi.rebuildAs(Op::CNDE_V, {tested, otherwise, taken});
  ++graph.rewriteCounts.selectsAsCndE;
}

bool CndToCmov(IRInst& select, int k) {
  const CmovRow* row = nullptr;
  for (const CmovRow& candidate : kCmovOfSelect) {
    if (select.is(candidate.select)) row = &candidate;
  }
  if (!row || (k != 2 && k != 3)) return false;
  const IROperand& previous = select.source(k);
  const ChannelSet written = select.writtenChannels();
  // The destination keeps its own channels: the previous value cannot be read through a swizzle or a modifier.
  if (!previous.def() || previous.hasModifier() || previous.swizzle.restricted(written) != Swizzle::inPlace(written) ||
      (select.hasPrevValue() && select.prevValue() != previous.def()))
    return false;
  IRInst* const before = previous.def();
  IROperand test = select.source(1);
  if (k == 2 && row->negatesTest) test.neg = !test.neg;
  const IROperand moved = select.source(k == 2 ? 3 : 2);
  select.rebuildAs(k == 3 ? row->keepsThird : row->keepsSecond, {test, moved});
  if (!select.hasPrevValue()) select.setPrevValue(before);
  // It reads the previous value in every channel that it writes, besides those that it leaves.
  select.prevValueSource().swizzle = Swizzle::identity();
  return true;
}

bool MergeFixedDestWrites(IRInst& write) {
  return MergeWithPartner(write, [&](IRInst& value) -> IRInst* {
    for (IRInst* user : value.users()) {
      if (user->sourceDef(1) == &value && CanMerge(write, *user)) return user;
    }
    return nullptr;
  });
}

bool MergeFixedDestWritesInList(IRInst& write) {
  std::optional<std::vector<IRInst*>> roots;
  return MergeWithPartner(write, [&](IRInst& value) -> IRInst* {
    if (!roots) roots = write.graph().roots();
    for (IRInst* root : *roots) {
      if (root->lastSource() >= 1 && root->sourceDef(1) == &value && CanMerge(write, *root)) return root;
    }
    return nullptr;
  });
}

}  // namespace vek::sc
