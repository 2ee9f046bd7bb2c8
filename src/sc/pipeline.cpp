#include "sc/pipeline.h"

#include <optional>

#include "sc/ir/flow_graph.h"
#include "sc/ir/gathering.h"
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

/// Packing reads which channels are live, and leaves fewer instructions when what nothing reads is gone first.
void PackChannelsAfterLiveness(FlowGraph& graph) {
  ChannelLivenessPass(graph);
  if (graph.isOptionEnabled(Option::RemoveDeadCode)) RemoveDeadInstructions(graph);
  PackChannels(graph);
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
    {"RelocateWChannel", RelocateWChannel, Option::RelocateWChannel},
    {"PairAddInstructions", PairAddInstructions, Option::PairAdds},
    {"ForwardLoadInterpOperands", ForwardLoadInterpOperands, Option::ForwardInterpolants},
    {"RemoveDeadInstructions", RemoveDeadInstructions, Option::RemoveDeadCode},
    {"MarkExportDependencies", MarkExportDependencies},
    {"MarkMemoryExportChannels", MarkMemoryExportChannels},
    {"PeepholePass", PeepholePass, Option::Peephole},
    {"AnalyseEmitCounts", SettleEmitCounts},
    {"RemoveEmptyControlFlow", RemoveEmptyControlFlow, Option::RemoveEmptyControlFlow},
    {"PackChannels", PackChannelsAfterLiveness, Option::PackChannels},
    // The rewrites before this may leave channel merges that the target's instructions cannot read through.
    {"LowerMixesToMoves", LowerMixesToMoves},
    {"AllocateExports", AllocateExports},
    {"ScheduleInstructions", ScheduleInstructions},
    {"ReplacePhis", ReplacePhis},
    {"AllocateRegisters", AllocateRegisters},
    {"AssignLiteralRegisters", AssignLiteralRegisters},
    {"afterMiddlePasses", TargetHook<&TargetCompiler::afterMiddlePasses>},
    {"afterLowering", TargetHook<&TargetCompiler::afterLowering>},
    {"InsertFinalBarrier", InsertFinalBarrier},
    {"EmitMachineCode", EmitMachineCode},
    {"storeProgram", StoreProgram},
};

/// Switches inside required passes whose rewrites the program must equally come out right without, besides the
/// families of value numbering, the flow passes and the peephole rewrites.
constexpr Option kOptionalRewrites[] = {
    Option::UnrollBeforeSsa,     Option::RemoveSinglePassLoops, Option::FoldConstantBranches,
    Option::PropagateCopies,     Option::FoldMoveSources,       Option::PeepholeSimplify,
    Option::RemoveRedundantPhis, Option::InvertEmptyIfs,        Option::SplitDotProducts,
    Option::RebalanceChains,     Option::ReorderInstructions,   Option::EarlyRegisters,
    Option::MoveResultChannels,  Option::DirectConstantReads,   Option::PackScalarPairs,
    Option::WriteExportsThrough,
};

}  // namespace

OptionSet OptionalPasses() {
  OptionSet options;
  for (const Pass& pass : kPipeline) {
    if (pass.option) options.set(*pass.option, true);
  }
  for (Option option : kOptionalRewrites) options.set(option, true);
  options.enable(OptionSet(kValueNumberingOptions));
  options.enable(OptionSet(kFlowPassOptions));
  options.enable(OptionSet(kPeepholeRewriteOptions));
  return options;
}

void RunCompilePipeline(FlowGraph& graph) {
  CompilerContext& context = graph.context();
  OperandGathering gathering;
  for (const Pass& pass : kPipeline) {
    if (pass.option && !context.isOptionEnabled(*pass.option)) continue;
    pass.run(graph);
    graph.recycleDroppedInstructions();
    gathering.afterPass(graph);
    context.scratchArena().release();
    if (context.observer) context.observer->afterPass(pass.name, graph);
  }
}

}  // namespace vek::sc
