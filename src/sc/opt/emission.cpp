/*
 * Turns the graph's blocks, in list order, into machine code through the target's assembler, and
 * can add a last barrier to a compute program that has a template for one. The barrier becomes a
 * block of the graph, so it has to be inserted before emission to appear in the code. Emission
 * checks loop depth first and writes the output last.
 */
#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/targets/shader_assembler.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

void EmitBlocks(FlowGraph& graph, ShaderAssembler& assembler) {
  for (IRBlock* block = graph.entry(); block; block = block->next()) {
    if (auto* header = block->as<IfHeaderBlock>()) {
      IRBlock* jump = header->smallDiamondJump();
      // The select stands for the whole diamond, so the walk resumes behind the footer, which must
      // be empty or its code would be lost.
      if (jump && header->footer->isEmpty() && assembler.emitIfAsSelect(*header, *jump->as<JumpBlock>())) {
        block = header->footer;
        continue;
      }
    }
    auto* above = block->predecessor() ? block->predecessor()->as<IfHeaderBlock>() : nullptr;
    if (above && above->secondArm == block) assembler.emitElse(*above);
    assembler.emitBlock(*block);
  }
}

}  // namespace

void InsertFinalBarrier(FlowGraph& graph) {
  if (!graph.compute.barrierTemplate) return;
  // The last block that needs one, or the end of the outermost structure around it.
  IRBlock* place = nullptr;
  int depth = 0;
  bool waiting = false;
  for (IRBlock* block : BlockRange(graph.entry(), graph.exit())) {
    // Forgets the place found so far, but not a need still waiting inside a structure.
    if (block->is(BlockKind::Barrier)) place = nullptr;
    waiting |= block->flags.any(BlockFlag::NeedsBarrier);
    depth += block->is(BlockKind::IfHeader, BlockKind::LoopHeader) -
             block->is(BlockKind::IfFooter, BlockKind::PostLoopFooter);
    // Below the outermost level the exchange is skipped, so a need at depth 2 waits for the footer
    // that brings depth back to 0.
    if (depth == 0 && std::exchange(waiting, false)) place = block;
  }
  if (!place) return;
  auto* barrier = graph.newBlock<BarrierBlock>(graph.compute.barrierTemplate->clone());
  // The block list and the edges are separate, so the barrier goes into both.
  graph.insertBlockAfter(place, barrier);
  place->splitEdge(place->successor(), barrier);
}

void CheckLoopDepth(FlowGraph& graph) {
  for (const IRBlock* block : graph.blocks()) {
    if (block->loopDepth > graph.target().limits().loopDepth) graph.context().raiseError(CompileError::LoopsTooDeep);
  }
}

void EmitMachineCode(FlowGraph& graph) {
  CompilerContext& context = graph.context();
  // Nesting goes before length: a program that is both too deep and too long is too deep.
  CheckLoopDepth(graph);

  EmitContext emit{context, graph};
  const std::unique_ptr<ShaderAssembler> assembler = graph.target().createAssembler(emit);
  assembler->beginCode();
  EmitBlocks(graph, *assembler);
  assembler->endProgram();
  if (assembler->isProgramTooLong()) context.raiseError(CompileError::ProgramTooLong);
  context.checkStageState();
  assembler->writeProgram(context.output());
}

}  // namespace vek::sc
