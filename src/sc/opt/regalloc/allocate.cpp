#include <algorithm>
#include <utility>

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

/// A definition that has been taken out of its block may still be what a source names.
void AssignColours(FlowGraph& graph, RegisterAllocator& allocator) {
  std::vector<std::pair<IRInst*, int>> assignments;
  const auto note = [&](IRInst* def) {
    const int range = def ? allocator.rangeOf(*def) : -1;
    if (range >= 0) assignments.emplace_back(def, std::max(allocator.colourOf(range), 0));
  };
  graph.forEachInstruction([&](IRInst* inst) {
    note(inst);
    for (const IROperand& source : inst->sources()) {
      if (source.def() && !source.def()->isLive()) note(source.def());
    }
  });
  for (const auto& [def, reg] : assignments) {
    def->dest.number = reg;
    def->flags.set(InstFlag::FixedRegister);
    graph.physicalRegisters.markTaken(reg);
  }
  graph.form = GraphForm::Allocated;
}

bool CopiesOntoItself(const IRInst& inst) {
  if (!inst.isMove() || !inst.isUnmodified() || !inst.hasUnpinnedRegDest()) return false;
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
  std::vector<RegisterGroup> groups = graph.isVertex() ? PairRingExports(graph) : GroupExports(graph);
  for (RegisterGroup& group : MergeIndexedAccesses(graph)) groups.push_back(std::move(group));

  Spiller spiller(graph);
  for (int attempt = 0;; ++attempt) {
    RegisterAllocator allocator(graph, groups, !maySpill);
    if (allocator.isUncolourable()) context.raiseError(CompileError::OutOfRegisters);
    allocator.coalesceCopies(attempt > 0);
    if (allocator.colourRanges()) {
      AssignColours(graph, allocator);
      break;
    }
    const int spilled = allocator.spillCount();
    context.retry.spilledRanges = std::max(context.retry.spilledRanges, spilled);
    if (!maySpill || spilled == 0 || attempt >= context.limits().allocationRetries) {
      context.raiseError(CompileError::OutOfRegisters);
    }
    spiller.insertSpillCode(allocator);
  }
  graph.forEachInstruction([](IRInst* inst) {
    if (CopiesOntoItself(*inst)) inst->remove();
  });
}

}  // namespace vek::sc
