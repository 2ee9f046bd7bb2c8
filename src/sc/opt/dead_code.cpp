#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/opt/record_walk.h"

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

/// Keeps what the program's results, side effects and kept instructions read, and marks what feeds the position.
/// The program is walked once from its end, so that in a straight run each instruction is looked at after all of its
/// readers; only what is read across a loop's back edge, or gains the position mark after the walk has passed it,
/// waits on a work list.
void RemoveDeadInstructions(FlowGraph& graph, RecordLayout layout) {
  // Every mark that an earlier walk left is below these.
  const uint32_t reached = graph.newWalkEpoch(), passed = graph.newWalkEpoch(), kept = graph.newWalkEpoch();
  std::vector<IRInst*> work, firstReached;
  const auto reach = [&](IRInst* def, bool feedsPosition) {
    const bool newlyFlagged = feedsPosition && !def->has(InstFlag::FeedsPosition);
    if (newlyFlagged) def->flags.set(InstFlag::FeedsPosition);
    if (def->visitMark < reached) {
      def->visitMark = reached;
      firstReached.push_back(def);
    } else if (def->visitMark == kept ? newlyFlagged : def->visitMark != reached) {
      def->visitMark = kept;
      work.push_back(def);
    }
  };
  const auto spread = [&](const IRInst& inst) {
    for (const IROperand& source : inst.sources()) reach(source.def(), inst.has(InstFlag::FeedsPosition));
  };
  // From the last to the first, so that the unreached come out in the order that they are to be removed in.
  std::vector<IRInst*> unreached;
  const auto visit = [&](IRInst& inst) {
    const bool needed =
        inst.has(InstFlag::Root | InstFlag::Keep | InstFlag::SideEffect) && !inst.writtenChannels().empty();
    const bool isReached = needed || inst.visitMark == reached;
    inst.visitMark = isReached ? kept : passed;
    if (isReached) {
      spread(inst);
    } else {
      unreached.push_back(&inst);
    }
  };
  std::vector<IRInst*> order;
  for (IRBlock* block : graph.reverseBlocks()) {
    if (layout == RecordLayout::InListOrder) {
      for (IRInst* inst : block->reverseInstructions()) visit(*inst);
      continue;
    }
    ListFromBothEnds(*block, order);
    VisitPrefetched(order, visit);
  }
  // What the walk never came to is outside the blocks, and is kept with all that it reads.
  for (IRInst* inst : firstReached) {
    if (inst->visitMark != reached) continue;
    inst->visitMark = kept;
    work.push_back(inst);
  }
  while (!work.empty()) {
    const IRInst* inst = work.back();
    work.pop_back();
    spread(*inst);
  }

  for (IRInst* inst : unreached) {
    if (inst->visitMark != kept) inst->remove();
  }
}

void RemoveDeadInstructions(FlowGraph& graph) { RemoveDeadInstructions(graph, RecordLayout::InListOrder); }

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
