#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/ir/normalize.h"
#include "sc/opt/flow/flow_steps.h"
#include "sc/opt/input_registers.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/rewrite_walk.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

bool HoldsTextureOp(const IRBlock& block) {
  for (const IRInst* inst : block.instructions()) {
    if (inst->isTextureOp()) return true;
  }
  return false;
}

/// What the values that an instruction is computed from hold, itself included: a texture lookup, an interpolated
/// input. Found once for every instruction, by strongly connected components of the definitions, which loops turn
/// into cycles through their phis, so that the ifs of a long program do not each walk back through all of it.
class ConeContents {
 public:
  static constexpr uint8_t kTextured = 1, kInterpolated = 2;

  uint8_t of(const IRInst* root) {
    if (!nodes_.contains(root)) search(root);
    return nodes_.at(root).contents;
  }

 private:
  struct Node {
    int index;
    int low;
    /// Where it stands in `members_` while its component is open.
    size_t position;
    uint8_t contents;
    bool onStack;
  };

  void enter(const IRInst* inst) {
    const uint8_t own = (inst->isTextureOp() ? kTextured : 0) | (inst->is(Category::LoadInterp) ? kInterpolated : 0);
    nodes_[inst] = Node{next_, next_, members_.size(), own, true};
    ++next_;
    members_.push_back(inst);
    frames_.emplace_back(inst, 0);
  }

  void search(const IRInst* root) {
    enter(root);
    while (!frames_.empty()) {
      auto& [inst, i] = frames_.back();
      Node& node = nodes_[inst];
      if (i < inst->sources().size()) {
        const IRInst* def = inst->sources()[i++].def();
        const auto found = nodes_.find(def);
        if (found == nodes_.end()) {
          enter(def);
        } else {
          if (found->second.onStack) node.low = std::min(node.low, found->second.index);
          node.contents |= found->second.contents;
        }
        continue;
      }
      frames_.pop_back();
      if (node.low == node.index) {
        // The component is complete: all its members hold what any of them reaches.
        uint8_t contents = 0;
        const auto first = members_.begin() + static_cast<std::ptrdiff_t>(node.position);
        for (auto it = first; it != members_.end(); ++it) contents |= nodes_[*it].contents;
        for (auto it = first; it != members_.end(); ++it) {
          nodes_[*it].contents = contents;
          nodes_[*it].onStack = false;
        }
        members_.erase(first, members_.end());
      }
      if (!frames_.empty()) {
        Node& parent = nodes_[frames_.back().first];
        parent.low = std::min(parent.low, node.low);
        parent.contents |= node.contents;
      }
    }
  }

  std::unordered_map<const IRInst*, Node> nodes_;
  std::vector<const IRInst*> members_;
  std::vector<std::pair<const IRInst*, size_t>> frames_;
  int next_ = 0;
};

/// An if that tests an interpolated texture lookup is likely to split every wave, so that a jump over an arm is wasted.
void ClassifyIfCondition(IfHeaderBlock& header, ConeContents& cones) {
  const uint8_t contents = cones.of(header.condition);
  const bool textured = contents & ConeContents::kTextured, interpolated = contents & ConeContents::kInterpolated;
  const bool costly =
      header.isSimpleDiamond() && (HoldsTextureOp(*header.firstArm) || HoldsTextureOp(*header.secondArm));
  header.flags.set(textured && interpolated && !costly ? BlockFlag::Divergent : BlockFlag::JumpOverArms);
}

}  // namespace

void PeepholePass(FlowGraph& graph) {
  if (graph.isOptionEnabled(Option::PeepholeSimplify)) {
    if (graph.isOptionEnabled(Option::RemoveRedundantPhis)) RemoveRedundantPhis(graph);
    if (graph.isOptionEnabled(Option::ForwardMemoryValues)) ForwardMemoryValues(graph);
    SimplifyInPostOrder(graph);
    MergeSameConditionIfs(graph);
    ConeContents cones;
    for (IRBlock* block : graph.blocks()) {
      if (auto* header = block->as<IfHeaderBlock>(); header && !header->isStatic()) ClassifyIfCondition(*header, cones);
    }
    if (graph.isOptionEnabled(Option::PlaceDerivatives) && graph.isPixel() &&
        graph.context().flowControlMode() != FlowControlMode::AlwaysFlatten &&
        !graph.target().traits().noDerivativePlacement) {
      if (!graph.isOptionEnabled(Option::NoDerivativeHoisting)) HoistDerivatives(graph);
      SinkIntoIfArms(graph);
    }
  }
  graph.target().afterPeephole(graph);
  if (graph.isOptionEnabled(Option::ConvertCountedLoops) && ConvertCountedLoops(graph)) {
    if (UnrollLoops(graph) && graph.isOptionEnabled(Option::FoldUnrolledLoops)) {
      FoldUnrolledLoopValues(graph);
      RemoveDeadInstructions(graph);
    }
    graph.invalidateOrders();
    NormalizeStructuredBlocks(graph);
  }
  if (graph.isOptionEnabled(Option::IfToSelect)) {
    for (IRBlock* block : graph.blocks()) {
      if (auto* header = block->as<IfHeaderBlock>()) ConvertIfToSelect(*header);
    }
  }
  // Before the inputs get their registers: partly used ones may share one.
  if (graph.isOptionEnabled(Option::LateLowering)) PackPartialInterpolants(graph);
  PeepholeRewrite(graph);
  // The rewrites leave their new records apart from the order of the lists.
  RemoveDeadInstructions(graph, RecordLayout::Scattered);
}

void ForwardLoadInterpOperands(FlowGraph& graph) {
  if (!graph.isPixel()) return;
  graph.forEachInstruction([](IRInst* inst) {
    if (inst->isMove() && inst->hasResultModifier() && inst->sourceDef(1)->is(Category::LoadInterp))
      return inst->replaceUsesWith(inst->sourceDef(1));
    for (int i = 1; i <= 2 && inst->is(Op::MUL_V); ++i) {
      if (inst->sourceDef(i)->is(Category::LoadInterp) && inst->sourceDef(3 - i)->isLiteralConst())
        return inst->replaceUsesWith(inst->sourceDef(i));
    }
  });
}

}  // namespace vek::sc
