#include <algorithm>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/block_levels.h"
#include "sc/opt/passes.h"

namespace vek::sc {
namespace {

std::optional<Op> KillOpcodeFor(CompareKind kind) {
  switch (kind) {
    case CompareKind::Equal: return Op::KILLE_V;
    case CompareKind::NotEqual: return Op::KILLNE_V;
    case CompareKind::Greater: return Op::KILLGT_V;
    case CompareKind::GreaterEqual: return Op::KILLGE_V;
    case CompareKind::IntEqual: return Op::KILLE_INT;
    case CompareKind::IntNotEqual: return Op::KILLNE_INT;
    default: return std::nullopt;
  }
}

/// A kill that always fires, at the top of an arm, becomes a conditional kill in front of the if.
bool HoistCertainKill(IRInst& kill) {
  if (!kill.is(Op::KILLNE_INT)) return false;
  const auto a = GetSourceScalarLiteral(kill, 1), b = GetSourceScalarLiteral(kill, 2);
  IRBlock* arm = kill.block();
  auto* header = arm->numPredecessors() == 1 ? arm->predecessor()->as<IfHeaderBlock>() : nullptr;
  if (!a || !b || a->bits == b->bits || !header || !header->condition->is(Category::Branch)) return false;

  const IRInst& test = *header->condition;
  const auto op = KillOpcodeFor(arm == header->firstArm ? test.compareKind : InverseOf(test.compareKind));
  if (!op || !header->predecessor()->isSimple()) return false;
  kill.rebuildAs(*op, {test.source(1).swizzled(Swizzle::replicate(kX)), kill.graph().literals.operandFor(0.0f)});
  header->predecessor()->append(&kill);
  header->predecessor()->flags.set(BlockFlag::HasKill);
  return true;
}

bool IsHoistable(const IRInst& inst) {
  if (!inst.hasUnpinnedRegDest() || inst.lastSource() == 0 || inst.isPhi()) return false;
  if (inst.has(InstFlag::SideEffect | InstFlag::Keep | InstFlag::FixedRegister)) return false;
  for (int i = 1; i <= inst.lastSource(); ++i) {
    if (inst.sourceIndexing(i) != Indexing::None) return false;
  }
  // A value that feeds a phi would only leave a copy behind.
  return std::none_of(inst.users().begin(), inst.users().end(), [](const IRInst* user) {
    return user->isPhi() && user->block()->is(BlockKind::LoopHeader, BlockKind::PostLoopFooter);
  });
}

/// Only a loop's body gives up its invariants, and only the top of an if's arm a kill; a long run outside both is
/// not walked at all.
bool MayLoseInstructions(IRBlock& block, bool hoist) {
  if (hoist && block.loopDepth > 0) return true;
  return block.numPredecessors() == 1 && block.predecessor()->as<IfHeaderBlock>() != nullptr;
}

/// Numbers the dominator tree in the order a walk enters and leaves its blocks, so that whether one block dominates
/// another takes two comparisons rather than a climb up a chain as long as the program. Hoisting moves instructions
/// only, so the numbers stay right for the whole pass.
class DominatorIntervals {
 public:
  explicit DominatorIntervals(const FlowGraph& graph)
      : enter_(graph.blockIdLimit(), -1), leave_(graph.blockIdLimit(), -1) {
    std::vector<std::vector<const IRBlock*>> children(graph.blockIdLimit());
    std::vector<const IRBlock*> roots;
    std::vector<bool> seen(graph.blockIdLimit());
    // A block that has left the list may still stand on a chain, so the chains are followed rather than the list.
    for (const IRBlock* block : graph.blocks()) {
      for (const IRBlock* at = block; at && !seen[at->id()]; at = at->immediateDominator) {
        seen[at->id()] = true;
        (at->immediateDominator ? children[at->immediateDominator->id()] : roots).push_back(at);
      }
    }
    int clock = 0;
    std::vector<std::pair<const IRBlock*, size_t>> stack;
    for (const IRBlock* root : roots) {
      enter_[root->id()] = clock++;
      stack.emplace_back(root, 0);
      while (!stack.empty()) {
        auto& [block, next] = stack.back();
        const std::vector<const IRBlock*>& below = children[block->id()];
        if (next < below.size()) {
          const IRBlock* child = below[next++];
          enter_[child->id()] = clock++;
          stack.emplace_back(child, 0);
        } else {
          leave_[block->id()] = clock++;
          stack.pop_back();
        }
      }
    }
  }

  /// What `IRBlock::isSameOrAncestorOf` answers.
  bool isSameOrAncestor(const IRBlock* ancestor, const IRBlock* block) const {
    if (enter_[block->id()] < 0) return ancestor->isSameOrAncestorOf(block);
    // Every block on the chain above a numbered block has a number too.
    if (enter_[ancestor->id()] < 0) return false;
    return enter_[ancestor->id()] <= enter_[block->id()] && leave_[block->id()] <= leave_[ancestor->id()];
  }

 private:
  std::vector<int> enter_;
  std::vector<int> leave_;
};

/// The plain block in front of the outermost loop that defines none of the sources, or null.
IRBlock* PreheaderFor(const IRInst& inst, const DominatorIntervals& dominators) {
  IRBlock* preheader = nullptr;
  for (IRBlock* header = inst.block()->findEnclosingBlock(); header; header = header->findEnclosingBlock()) {
    if (!header->is(BlockKind::LoopHeader)) continue;
    IRBlock* before = header->predecessor();
    const auto isAvailable = [&](const IROperand& source) {
      return dominators.isSameOrAncestor(source.def()->block(), before);
    };
    if (!before->isSimple() || !std::all_of(inst.sources().begin(), inst.sources().end(), isAvailable)) break;
    preheader = before;
  }
  return preheader;
}

}  // namespace

void HoistInvariants(FlowGraph& graph) {
  ComputeBlockLevels(graph);
  const DominatorIntervals dominators(graph);
  const bool hoist = graph.context().retry.hoistInvariants;
  // List order puts definitions before their uses, so a whole expression moves out piece by piece.
  for (IRBlock* block : graph.blocks()) {
    if (!MayLoseInstructions(*block, hoist)) continue;
    for (IRInst* inst : block->instructions()) {
      if (HoistCertainKill(*inst) || !hoist || inst->block()->loopDepth == 0 || !IsHoistable(*inst)) continue;
      IRBlock* preheader = PreheaderFor(*inst, dominators);
      if (!preheader || preheader->frequencyLevel >= inst->block()->frequencyLevel) continue;
      if (inst->isFetchOrMemoryOp()) preheader->flags.set(BlockFlag::HasFetch | BlockFlag::HasMemoryAccess);
      preheader->append(inst);
      ++graph.context().retry.hoistedInstructions;
    }
  }
}

}  // namespace vek::sc
