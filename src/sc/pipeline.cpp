#include "sc/pipeline.h"

#include <optional>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    Option::UnrollBeforeSsa,    Option::RemoveSinglePassLoops, Option::FoldConstantBranches, Option::PropagateCopies,
    Option::FoldMoveSources,    Option::PeepholeSimplify,      Option::RemoveRedundantPhis,  Option::InvertEmptyIfs,
    Option::SplitDotProducts,   Option::RebalanceChains,       Option::ReorderInstructions,  Option::EarlyRegisters,
    Option::MoveResultChannels, Option::DirectConstantReads,   Option::PackScalarPairs,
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

namespace {
int OpenCounter(uint64_t config, uint32_t type) {
  perf_event_attr attr{};
  attr.size = sizeof attr;
  attr.type = type;
  attr.config = config;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}
uint64_t ReadCounter(int fd) {
  uint64_t v = 0;
  if (fd >= 0 && read(fd, &v, sizeof v) != sizeof v) v = 0;
  return v;
}
}  // namespace

void RunCompilePipeline(FlowGraph& graph) {
  CompilerContext& context = graph.context();
  OperandGathering gathering;
  static const bool timing = std::getenv("SCBACK_PASS_TIMES") != nullptr;
  static int ins = timing ? OpenCounter(PERF_COUNT_HW_INSTRUCTIONS, PERF_TYPE_HARDWARE) : -1;
  static int miss = timing ? OpenCounter(PERF_COUNT_HW_CACHE_MISSES, PERF_TYPE_HARDWARE) : -1;
  for (const Pass& pass : kPipeline) {
    if (pass.option && !context.isOptionEnabled(*pass.option)) continue;
    const auto t0 = std::chrono::steady_clock::now();
    timespec c0;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    try {
      pass.run(graph);
    } catch (...) {
      if (timing) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "PASS %s %.6f %.6f 0\n", pass.name, s, s);
      }
      throw;
    }
    if (timing) {
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      timespec c1;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
      const double cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) * 1e-9;
      std::fprintf(stderr, "PASS %s %.6f %.6f %llu\n", pass.name, s, cpu, (unsigned long long)(ReadCounter(ins) + ReadCounter(miss)));
    }
    graph.recycleDroppedInstructions();
    gathering.afterPass(graph);
    context.scratchArena().release();
    if (context.observer) context.observer->afterPass(pass.name, graph);
  }
}

}  // namespace vek::sc
