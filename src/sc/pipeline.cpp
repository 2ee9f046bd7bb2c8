#include "sc/pipeline.h"

#include <optional>

#include "sc/ir/flow_graph.h"
#include "sc/ir/normalize.h"
#include "sc/opt/passes.h"
#include "sc/targets/target_compiler.h"
#include "sc/translate/translate.h"

namespace vek::sc {
namespace {

struct Pass {
  const char* name;
  void (*run)(FlowGraph&);
  /// The program must come out right without any pass that has one.
  std::optional<Option> option = {};
};

template <void (TargetCompiler::*Hook)(FlowGraph&)>
void TargetHook(FlowGraph& graph) {
  (graph.target().*Hook)(graph);
}

/// Dropped emits leave dead code and blocks to merge.
void SettleEmitCounts(FlowGraph& graph) {
  if (!AnalyseEmitCounts(graph)) return;
  if (graph.isOptionEnabled(Option::RemoveDeadCode)) RemoveDeadInstructions(graph);
  graph.invalidateOrders();
  NormalizeStructuredBlocks(graph);
}

void StoreProgram(FlowGraph& graph) { graph.target().storeProgram(graph, graph.context().output()); }

constexpr Pass kPipeline[] = {
    // Unrolls loops under Option::UnrollBeforeSsa, ahead of its own fix-ups.
    {"TranslateIlProgram", TranslateIlProgram},
    {"BuildSsa", BuildSsa},
    {"HoistInvariants", HoistInvariants, Option::HoistInvariants},
    {"afterValueNumbering", TargetHook<&TargetCompiler::afterValueNumbering>},
    {"SplitVectorChannels", SplitVectorChannels, Option::ChannelLiveness},
    {"ChannelLivenessPass", ChannelLivenessPass, Option::ChannelLiveness},
    // PENDING(sc/opt/optimisers): RelocateWChannel (RelocateWChannel), PairAddInstructions (PairAdds)
    {"ForwardLoadInterpOperands", ForwardLoadInterpOperands, Option::ForwardInterpolants},
    {"RemoveDeadInstructions", RemoveDeadInstructions, Option::RemoveDeadCode},
    {"MarkExportDependencies", MarkExportDependencies},
    {"MarkMemoryExportChannels", MarkMemoryExportChannels},
    {"PeepholePass", PeepholePass, Option::Peephole},
    {"AnalyseEmitCounts", SettleEmitCounts},
    {"RemoveEmptyControlFlow", RemoveEmptyControlFlow, Option::RemoveEmptyControlFlow},
    // PENDING(sc/opt/optimisers): ChannelLivenessPass again, then PackChannels (PackChannels)
    {"AllocateExports", AllocateExports},
    {"ScheduleInstructions", ScheduleInstructions},
    {"ReplacePhis", ReplacePhis},
    {"AllocateRegisters", AllocateRegisters},
    {"AssignLiteralRegisters", AssignLiteralRegisters},
    {"preEmissionHook", TargetHook<&TargetCompiler::preEmissionHook>},
    {"afterLowering", TargetHook<&TargetCompiler::afterLowering>},
    {"InsertFinalBarrier", InsertFinalBarrier},
    {"EmitMachineCode", EmitMachineCode},
    {"storeProgram", StoreProgram},
};

}  // namespace

void RunCompilePipeline(FlowGraph& graph) {
  CompilerContext& context = graph.context();
  for (const Pass& pass : kPipeline) {
    if (pass.option && !context.isOptionEnabled(*pass.option)) continue;
    pass.run(graph);
    context.scratchArena().release();
    if (context.observer) context.observer->afterPass(pass.name, graph);
  }
}

}  // namespace vek::sc
