#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/ir/tracing.h"
#include "sc/opt/passes.h"
#include "sc/opt/record_walk.h"

namespace vek::sc {
namespace {

/// Spreads a mark backwards: from an instruction to its sources and its block, and from
/// a block to whatever decides whether it runs.
class DependenceMarker {
 public:
  DependenceMarker(InstFlag instFlag, BlockFlag blockFlag) : instFlag_(instFlag), blockFlag_(blockFlag) {}

  void mark(IRInst* inst) {
    if (inst->has(instFlag_)) return;
    inst->flags.set(instFlag_);
    instructions_.push_back(inst);
  }

  void propagate() {
    while (!instructions_.empty() || !blocks_.empty()) {
      if (!blocks_.empty()) markControl(Pop(blocks_));
      if (!instructions_.empty()) markData(*Pop(instructions_));
    }
  }

 private:
  template <class T>
  static T Pop(std::vector<T>& stack) {
    const T top = stack.back();
    stack.pop_back();
    return top;
  }

  void mark(IRBlock* block) {
    if (block->is(BlockKind::Any) || block->flags.any(BlockFlag::AlwaysRuns | blockFlag_)) return;
    block->flags.set(blockFlag_);
    blocks_.push_back(block);
  }

  void markData(const IRInst& inst) {
    for (const IROperand& source : inst.sources()) mark(source.def());
    if (!inst.isPhi()) return mark(inst.block());
    for (IRBlock* pred : inst.block()->predecessors) mark(pred);
  }

  void markControl(const IRBlock* block) {
    IRBlock* header = block->findEnclosingBlock();
    if (!header) return;
    if (const auto* branch = header->as<IfHeaderBlock>()) return mark(branch->condition);
    const LoopHeaderBlock& loop = *header->as<LoopHeaderBlock>();
    mark(loop.start);
    for (const IRBlock* target : std::initializer_list<IRBlock*>{loop.postFooter, loop.footer}) {
      for (IRBlock* pred : target->predecessors) {
        if (pred->isJump()) mark(pred);
      }
    }
  }

  InstFlag instFlag_;
  BlockFlag blockFlag_;
  std::vector<IRInst*> instructions_;
  std::vector<IRBlock*> blocks_;
};

/// The sources that carry values into the result, not those that only choose or address them.
std::pair<int, int> ValueSources(const IRInst& inst) {
  if (inst.isLoadOp() || inst.isStoreOp()) return {1, 1};
  if (!inst.isAluOp() && !inst.isPhi() && !inst.isExport()) return {1, 0};
  return {IsConditionalSelect(inst.op()) ? 2 : 1, inst.numSources()};
}

}  // namespace

void MarkExportDependencies(FlowGraph& graph) {
  if (!graph.isVertex() && graph.kind() != ProgramKind::Geometry) return;
  DependenceMarker marker(InstFlag::FeedsPosition, BlockFlag::FeedsPosition);
  graph.forEachInstruction([&](IRInst* inst) {
    if (inst->has(InstFlag::Root) && RegFileIsPositionLike(inst->dest.file)) {
      marker.mark(inst);
    } else if (inst->is(Op::EXPORT_RING) && inst->io().channels[kX].usage == InputUsage::Position) {
      marker.mark(inst->sourceDef(1));
    }
  });
  marker.propagate();
}

void MarkGradientDependencies(FlowGraph& graph) {
  if (!graph.isPixel() || !graph.isOptionEnabled(Option::ValidPixelMode)) return;
  DependenceMarker marker(InstFlag::FeedsGradient, BlockFlag::WholeQuad);
  graph.forEachInstruction([&](IRInst* inst) {
    if (inst->isTextureOp() && inst->opcode().usesDerivatives) marker.mark(inst->sourceDef(1));
  });
  marker.propagate();
}

void MarkMemoryExportChannels(FlowGraph& graph) {
  // Definitions come before their readers except across a loop's back edge, so a sweep from the end of the program
  // reaches most instructions before it passes them and then looks at each once, in the order that the records lie
  // in, where following the reads one by one would wait on memory at each step. What is reached only after the sweep
  // has passed it waits on a work list; what is reached is the same in any order.
  const uint32_t passed = graph.newWalkEpoch();
  std::vector<ChannelSource> work;
  std::vector<IRInst*> reached;
  size_t reachedLate = 0, reachedBeforeSweep = 0;
  const auto reach = [&](ChannelSource value) {
    if (!value.inst || value.inst->alphaChannels.has(value.channel)) return;
    if (value.inst->alphaChannels.empty()) reached.push_back(value.inst);
    value.inst->alphaChannels.add(value.channel);
    if (value.inst->visitMark != passed) return;
    reachedLate += value.inst->alphaChannels.count() == 1;
    work.push_back(value);
  };
  auto& resources = graph.context().output().usage.alphaResources;
  const auto spread = [&](const IRInst& inst, int channel) {
    // The fetch's fields lie far into the record, which most of what is reached never needs.
    if (inst.opcode().samplesTexture) {
      const auto resource = static_cast<size_t>(inst.fetch().resource);
      if (resource < resources.size()) resources.set(resource);
    }
    const auto [first, last] = ValueSources(inst);
    for (int i = first; i <= last; ++i) {
      for (int c : inst.sourceComponentsRead(i, ChannelSet::only(channel)))
        reach(TraceChannelSource(inst.sourceDef(i), c));
    }
  };
  for (IRInst* inst : graph.exit()->instructions()) {
    if (inst->isExport() && inst->dest.file == RegFile::Color && inst->dest.mask.computed().has(kW)) reach({inst, kW});
  }
  std::vector<IRInst*> program;
  graph.forEachInstruction([&](IRInst* inst) { program.push_back(inst); });
  VisitPrefetched<true>(
      program,
      [&](IRInst& inst) {
        inst.visitMark = passed;
        if (inst.alphaChannels.empty()) return;
        ++reachedBeforeSweep;
        const ChannelSet channels = inst.alphaChannels;
        for (int c : channels) spread(inst, c);
      },
      [](const IRInst&) { return true; });
  // What lies outside the blocks' lists the sweep never came to.
  if (reachedBeforeSweep + reachedLate < reached.size()) {
    for (IRInst* inst : reached) {
      if (inst->visitMark == passed) continue;
      inst->visitMark = passed;
      for (int c : inst->alphaChannels) work.push_back({inst, c});
    }
  }
  while (!work.empty()) {
    const auto [inst, channel] = work.back();
    work.pop_back();
    spread(*inst, channel);
  }
}

}  // namespace vek::sc
