/*
 * Takes the whole program through scheduling: passes that reorder and lower code come first, then
 * the outer blocks are folded into their neighbours, the target finishes and folds operands, and
 * at last each block is scheduled in turn. The blocks share one node index and, if the program
 * uses them, one set of early registers.
 */
#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/opt/regalloc/constraints.h"
#include "sc/opt/sched/block_scheduler.h"
#include "sc/opt/sched/dependence_graph.h"
#include "sc/opt/sched/early_registers.h"
#include "sc/opt/sched/pre_passes.h"
#include "sc/opt/sched/value_groups.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/target_compiler.h"
#include "sc/targets/target_info.h"

namespace vek::sc {
namespace {

/// The code of the two outer blocks joins that of their neighbours, so that it can share their groups.
void FoldEntryAndExit(FlowGraph& graph) {
  IRBlock* first = graph.entry()->successor();
  if (first && first->isSimple() && first->numPredecessors() == 1) {
    for (IRInst* inst : graph.entry()->reverseInstructions()) {
      // Walking backwards and inserting at the front keeps the order: of a, b, first b goes in,
      // then a before it.
      if (HasCode(*inst)) first->insertAfterPhis(inst);
    }
  }
  IRBlock* last = graph.exit()->predecessor();
  if (graph.exit()->numPredecessors() != 1 || !last->isSimple() || !graph.exit()->phis().empty()) return;
  for (IRInst* inst : graph.exit()->instructions()) {
    if (!inst->is(Category::Barrier)) last->append(inst);
  }
}

/// Exports come last, the positions in front of the others unless the request wants them behind.
void OrderExports(FlowGraph& graph) {
  const bool positionsLast = graph.isOptionEnabled(Option::PositionExportLast);
  std::vector<IRInst*> early, late;
  for (IRInst* inst : graph.exit()->instructions()) {
    // Exempt exports go early without the option and late with it; the others do the opposite.
    // Within each list the order stays.
    if (!inst->is(Category::Export)) continue;
    (graph.target().targetInfo().isOrderingExempt(*inst) == positionsLast ? late : early).push_back(inst);
  }
  for (const auto& exports : {early, late}) {
    for (IRInst* inst : exports) graph.exit()->append(inst);
  }
}

}  // namespace

void ScheduleInstructions(FlowGraph& graph) {
  MarkGradientDependencies(graph);
  for (IRBlock* block : BlockRange(graph.entry()->next(), nullptr)) {
    if (graph.isOptionEnabled(Option::RebalanceChains)) RebalanceChains(*block);
    if (graph.isOptionEnabled(Option::OrderByRegisterNeed)) OrderByRegisterNeed(*block);
  }
  LowerIndexedTempArrays(graph);
  // This must precede the folding, which may move the exports out of the exit block where they are
  // looked for.
  OrderExports(graph);
  FoldEntryAndExit(graph);
  graph.target().targetInfo().finishProgram(graph);
  BuildValueGroups(graph);
  graph.target().targetInfo().foldOperands(graph);
  // Null if all registers are left to the allocator. It records what is live at each block's end,
  // so it comes after the passes that still change operands.
  const std::unique_ptr<EarlyRegisters> registers = EarlyRegisters::ForProgram(graph);
  int rewrites = 0;
  NodeIndex index(graph);
  for (IRBlock* block : graph.blocks()) ScheduleBlock(*block, index, registers.get(), rewrites);
  graph.flags.set(GraphFlag::Scheduled);
}

}  // namespace vek::sc
