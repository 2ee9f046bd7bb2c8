#include <algorithm>
#include <utility>
#include <vector>

#include "sc/bit_vector.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/block_levels.h"
#include "sc/opt/passes.h"
#include "sc/opt/record_walk.h"
#include "sc/opt/regalloc/constraints.h"
#include "sc/opt/regalloc/register_allocator.h"
#include "sc/opt/regalloc/register_groups.h"
#include "sc/opt/regalloc/spill_code.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

bool MayCopyOntoItself(const IRInst& inst) { return inst.isMove() && inst.isUnmodified() && inst.hasUnpinnedRegDest(); }

/// A definition that has been taken out of its block may still be what a source names. Each definition takes its
/// register as soon as it is met, which changes the key of that definition alone; one that is met again keeps what it
/// took. Gives the moves that may now copy a register onto itself, in the order of the code.
std::vector<IRInst*> AssignColours(FlowGraph& graph, RegisterAllocator& allocator) {
  ArenaBitVector assigned(graph.context().scratchArena(), graph.instIdLimit());
  const auto assign = [&](IRInst* def) {
    if (!def || assigned.test(def->id())) return;
    const int range = allocator.rangeOf(*def);
    if (range < 0) return;
    const int reg = std::max(allocator.colourOf(range), 0);
    assigned.set(def->id());
    def->dest.number = reg;
    def->flags.set(InstFlag::FixedRegister);
    graph.physicalRegisters.markTaken(reg);
  };
  std::vector<IRInst*> moves;
  VisitPrefetched(allocator.program(), [&](IRInst& inst) {
    assign(&inst);
    for (const IROperand& source : inst.sources()) {
      if (source.def() && !source.def()->isLive()) assign(source.def());
    }
    if (MayCopyOntoItself(inst)) moves.push_back(&inst);
  });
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
  MarkRecomputableValues(graph);
  const std::vector<RegisterGroup> groups = FindRegisterGroups(graph);

  Spiller spiller(graph);
  std::vector<IRInst*> moves;
  for (int attempt = 0;; ++attempt) {
    RegisterAllocator allocator(graph, groups, !maySpill);
    if (allocator.isUncolourable()) context.raiseError(CompileError::OutOfRegisters);
    allocator.coalesceCopies(attempt > 0);
    if (allocator.colourRanges()) {
      moves = AssignColours(graph, allocator);
      break;
    }
    const int spilled = allocator.spillCount();
    context.retry.spilledRanges = std::max(context.retry.spilledRanges, spilled);
    if (!maySpill || spilled == 0 || attempt >= context.limits().allocationRetries) {
      context.raiseError(CompileError::OutOfRegisters);
    }
    spiller.insertSpillCode(allocator);
  }
  for (IRInst* move : moves) {
    if (CopiesOntoItself(*move)) move->remove();
  }
}

}  // namespace vek::sc
