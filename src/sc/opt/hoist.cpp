#include <algorithm>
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

/// The plain block in front of the outermost loop that defines none of the sources, or null.
IRBlock* PreheaderFor(const IRInst& inst) {
  IRBlock* preheader = nullptr;
  for (IRBlock* header = inst.block()->findEnclosingBlock(); header; header = header->findEnclosingBlock()) {
    if (!header->is(BlockKind::LoopHeader)) continue;
    IRBlock* before = header->predecessor();
    const auto isAvailable = [&](const IROperand& source) { return source.def()->block()->isSameOrAncestorOf(before); };
    if (!before->isSimple() || !std::all_of(inst.sources().begin(), inst.sources().end(), isAvailable)) break;
    preheader = before;
  }
  return preheader;
}

}  // namespace

void HoistInvariants(FlowGraph& graph) {
  ComputeBlockLevels(graph);
  // List order puts definitions before their uses, so a whole expression moves out piece by piece.
  graph.forEachInstruction([](IRInst* inst) {
    if (HoistCertainKill(*inst) || inst->block()->loopDepth == 0 || !IsHoistable(*inst)) return;
    IRBlock* preheader = PreheaderFor(*inst);
    if (!preheader || preheader->frequencyLevel >= inst->block()->frequencyLevel) return;
    if (inst->isFetchOrMemoryOp()) preheader->flags.set(BlockFlag::HasFetch | BlockFlag::HasMemoryAccess);
    preheader->append(inst);
  });
}

}  // namespace vek::sc
