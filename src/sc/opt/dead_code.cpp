#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"

namespace vek::sc {
namespace {

/// The one value other than itself that a phi merges, or null.
IRInst* PhiUniqueSource(const IRInst& phi) {
  IRInst* unique = nullptr;
  for (const IROperand& source : phi.sources()) {
    if (source.def() == &phi || source.def() == unique) continue;
    if (unique) return nullptr;
    unique = source.def();
  }
  return unique;
}

}  // namespace

void RemoveDeadInstructions(FlowGraph& graph) {
  const uint32_t epoch = graph.newWalkEpoch();
  std::vector<IRInst*> work;
  const auto reach = [&](IRInst* inst, bool feedsPosition) {
    const bool newlyFlagged = feedsPosition && !inst->has(InstFlag::FeedsPosition);
    if (newlyFlagged) inst->flags.set(InstFlag::FeedsPosition);
    if (std::exchange(inst->visitMark, epoch) != epoch || newlyFlagged) work.push_back(inst);
  };
  graph.forEachInstruction([&](IRInst* inst) {
    if (inst->has(InstFlag::Root | InstFlag::Keep | InstFlag::SideEffect) && !inst->writtenChannels().empty())
      reach(inst, false);
  });
  while (!work.empty()) {
    const IRInst* inst = work.back();
    work.pop_back();
    for (const IROperand& source : inst->sources()) reach(source.def(), inst->has(InstFlag::FeedsPosition));
  }

  for (IRBlock* block : graph.reverseBlocks()) {
    for (IRInst* inst : block->reverseInstructions()) {
      if (inst->visitMark != epoch) inst->remove();
    }
  }
}

void RemoveRedundantPhis(FlowGraph& graph) {
  std::vector<IRInst*> work;
  for (IRBlock* block : graph.blocks()) {
    for (IRInst* phi : block->phis()) work.push_back(phi);
  }
  for (int removed = 0; !work.empty() && removed < graph.context().limits().redundantPhis;) {
    IRInst* phi = work.back();
    work.pop_back();
    IRInst* value = phi->isLive() ? PhiUniqueSource(*phi) : nullptr;
    if (!value || phi->has(InstFlag::FixedRegister)) continue;
    for (IRInst* user : phi->users()) {
      if (user->isPhi() && user != phi) work.push_back(user);
    }
    phi->replaceUsesWith(value);
    phi->remove();
    ++removed;
  }
}

}  // namespace vek::sc
