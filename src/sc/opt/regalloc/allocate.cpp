#include <algorithm>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/block_levels.h"
#include "sc/opt/passes.h"
#include "sc/opt/regalloc/constraints.h"
#include "sc/opt/regalloc/register_allocator.h"
#include "sc/opt/regalloc/register_groups.h"
#include "sc/opt/regalloc/spill_code.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

bool MayCopyOntoItself(const IRInst& inst) { return inst.isMove() && inst.isUnmodified() && inst.hasUnpinnedRegDest(); }

/// Gives each definition the register of its range. The live ranges list what needs one, with the definitions taken
/// out of their blocks that a source still names, so that only the records written here are touched. Gives the moves
/// that may now copy a register onto itself, in the order of the code.
std::vector<IRInst*> AssignColors(FlowGraph& graph, RegisterAllocator& allocator) {
  // Memory is asked for the records ahead, as a long program's do not stay in the caches. Each step does little, so
  // the records are asked for far enough ahead to come in from memory.
  constexpr size_t kRecordsAhead = 32;
  const std::span<const LiveRanges::Placement> placements = allocator.placements();
  for (size_t n = 0; n < placements.size(); ++n) {
    if (n + kRecordsAhead < placements.size()) {
      const IRInst* ahead = placements[n + kRecordsAhead].def;
      __builtin_prefetch(&ahead->flags, 1);
      __builtin_prefetch(&ahead->dest, 1);
    }
    const auto [def, range] = placements[n];
    if (range < 0) continue;
    const int reg = std::max(allocator.colorOf(allocator.mergedRange(range)), 0);
    def->dest.number = reg;
    def->flags.set(InstFlag::FixedRegister);
    graph.physicalRegisters.markTaken(reg);
  }
  std::vector<IRInst*> moves;
  for (IRInst* move : allocator.plainMoves()) {
    if (MayCopyOntoItself(*move)) moves.push_back(move);
  }
  graph.form = GraphForm::Allocated;
  return moves;
}

bool CopiesOntoItself(const IRInst& inst) {
  if (!MayCopyOntoItself(inst)) return false;
  const IROperand& source = inst.source(1);
  if (source.swizzle.restricted(inst.writtenChannels()) == Swizzle::unused()) return true;
  return source.def()->hasUnpinnedRegDest() && source.number() == inst.dest.number &&
         source.swizzle.positions().covers(inst.writtenChannels());
}

}  // namespace

void AllocateRegisters(FlowGraph& graph) {
  CompilerContext& context = graph.context();
  const bool maySpill = graph.target().traits().canSpill && graph.isOptionEnabled(Option::AllowSpilling);
  ScheduleMemoryPairs(graph);
  ComputeBlockLevels(graph);
  // The values are marked as the first attempt finds its live ranges, which saves a walk over a long program. What
  // the groups add is left unmarked, as it would be if the marking came first: what they change of the rest, the
  // sources and order of exports and stores, decides nothing of it.
  const int madeBeforeGroups = graph.instIdLimit();
  const auto markRecomputable = [madeBeforeGroups](IRInst& inst) {
    if (inst.id() < madeBeforeGroups) MarkRecomputable(inst);
  };
  const std::vector<RegisterGroup> groups = FindRegisterGroups(graph);

  Spiller spiller(graph);
  std::vector<IRInst*> moves;
  for (int attempt = 0;; ++attempt) {
    RegisterAllocator allocator(graph, groups, !maySpill,
                                attempt == 0 ? LiveRanges::FirstVisit(markRecomputable) : LiveRanges::FirstVisit());
    if (allocator.isUncolorable()) context.raiseError(CompileError::OutOfRegisters);
    allocator.coalesceCopies(attempt > 0);
    if (allocator.colorRanges()) {
      moves = AssignColors(graph, allocator);
      break;
    }
    const int spilled = allocator.spillCount();
    context.retry.spilledRanges = std::max(context.retry.spilledRanges, spilled);
    if (!maySpill || spilled == 0 || attempt >= context.limits().allocationRetries) {
      context.raiseError(CompileError::OutOfRegisters);
    }
    spiller.insertSpillCode(allocator);
  }
  if (context.retry.shareSpillSlots) spiller.shareSlotsBeyond(graph.target().limits().scratchElements);
  for (IRInst* move : moves) {
    if (CopiesOntoItself(*move)) move->remove();
  }
}

}  // namespace vek::sc
