#include "sc/ir/verifier.h"

#include <algorithm>
#include <vector>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/printer.h"

namespace vek::sc {
namespace {

class Verifier {
 public:
  explicit Verifier(FlowGraph& graph)
      : graph_(graph),
        position_(graph.instIdLimit()),
        uses_(graph.instIdLimit()),
        products_(graph.instIdLimit()),
        entered_(graph.blockIdLimit()),
        left_(graph.blockIdLimit()) {}

  std::string run() {
    for (const IRBlock* block : graph_.blocks()) {
      checkEdges(*block);
      checkNesting(*block);
    }
    if (!open_.empty()) fail(*open_.back(), "is never closed");
    if (!breach_.empty()) return breach_;

    ComputeDominators(graph_);
    numberDominatorTree();
    int position = 0;
    graph_.forEachInstruction([&](IRInst* inst) { position_[inst->id()] = ++position; });
    graph_.forEachInstruction([&](IRInst* inst) { checkSources(*inst); });
    graph_.forEachInstruction([&](IRInst* inst) {
      if (inst->useCount() != uses_[inst->id()]) fail(*inst, "has a wrong list of users");
      if (inst->users().products() != products_[inst->id()])
        fail(*inst, "has a wrong count of products among its users");
    });
    return breach_;
  }

 private:
  void fail(const IRBlock& block, const char* what) {
    if (breach_.empty()) breach_ = 'B' + std::to_string(block.id()) + ' ' + what;
  }
  void fail(const IRInst& inst, const char* what) {
    if (breach_.empty()) breach_ = ToString(inst) + ": " + what;
  }

  void checkEdges(const IRBlock& block) {
    for (const IRBlock* succ : block.successors) {
      if (!succ->isLive() || !HasFlowEdge(&block, succ)) fail(block, "has a one-sided edge out");
    }
    for (const IRBlock* pred : block.predecessors) {
      if (!pred->isLive() || std::count(pred->successors.begin(), pred->successors.end(), &block) != 1)
        fail(block, "has a one-sided edge in");
    }
    if (const auto* header = block.as<IfHeaderBlock>()) {
      if (!header->secondArm || !HasFlowEdge(header, header->firstArm) || !HasFlowEdge(header, header->secondArm) ||
          header->next() != header->firstArm || header->condition->block() != header)
        fail(block, "does not lead to its arms");
    }
  }

  void checkNesting(const IRBlock& block) {
    const IRBlock* opening = nullptr;
    if (const auto* footer = block.as<IfFooterBlock>()) opening = footer->header;
    if (const auto* footer = block.as<PostLoopFooterBlock>()) opening = footer->header;
    if (block.is(BlockKind::IfHeader, BlockKind::LoopHeader)) open_.push_back(&block);
    if (!opening) return;
    if (open_.empty() || open_.back() != opening) return fail(block, "closes the wrong structure");
    open_.pop_back();
  }

  /// Numbers the dominator tree in depth-first order, on entering a block and on leaving it, so that a block
  /// dominates another exactly when its span encloses the other's. Unreachable blocks keep 0.
  void numberDominatorTree() {
    int clock = 0;
    std::vector<std::pair<const IRBlock*, size_t>> path = {{graph_.entry(), 0}};
    entered_[graph_.entry()->id()] = ++clock;
    while (!path.empty()) {
      auto& [block, next] = path.back();
      if (next == block->dominatorChildren.size()) {
        left_[block->id()] = ++clock;
        path.pop_back();
        continue;
      }
      const IRBlock* child = block->dominatorChildren[next++];
      entered_[child->id()] = ++clock;
      path.push_back({child, 0});
    }
  }

  bool dominates(const IRBlock& block, const IRBlock& other) const {
    if (&block == &other) return true;
    return entered_[other.id()] && entered_[block.id()] <= entered_[other.id()] &&
           left_[other.id()] <= left_[block.id()];
  }

  /// A phi at the head of its block joins the block's edges, one source for each. Once registers are allocated, an if
  /// whose arms run predicated leaves its footer's phis in one plain block behind the instruction that sets the
  /// predicate: there a phi joins the arms' writes, which meet in its register, and reads no edge.
  void checkPhi(const IRInst& phi) {
    const IRInst* before = phi.prev();
    while (before->isPhi()) before = before->prev();
    if (before->is(Category::BlockStart)) {
      if (phi.sources().size() != phi.block()->predecessors.size()) fail(phi, "has not one source for each edge");
      return;
    }
    while (!before->is(Category::BlockStart) && !before->has(InstFlag::SetsPredicate)) before = before->prev();
    if (graph_.form != GraphForm::Allocated || !before->has(InstFlag::SetsPredicate))
      fail(phi, "stands behind code of its block, where no predicated if left it");
  }

  void checkSources(const IRInst& inst) {
    if (inst.isPhi()) checkPhi(inst);
    for (int i = 1; i <= inst.lastSource(); ++i) {
      const IRInst* def = inst.sourceDef(i);
      if (graph_.inRegisterForm()) {
        if (!inst.source(i).reg()) fail(inst, "has an unbound source");
      } else if (!def) {
        fail(inst, "has a source without a definition");
      } else {
        ++uses_[def->id()];
        products_[def->id()] += inst.countsAsProduct();
        // Once registers are allocated, a reader may still name a move that the allocator took out.
        if (!def->isLive() && graph_.form != GraphForm::Allocated) {
          fail(inst, "reads a removed instruction");
        } else if (ordersDefinitions() && !reaches(*def, inst, i)) {
          fail(inst, "is not dominated by a source");
        }
      }
    }
  }

  /// Whether each definition comes before what reads it. The scheduler places folded operands behind their readers
  /// and chains the members of a register's group in the order of their channels.
  bool ordersDefinitions() const { return graph_.form == GraphForm::Ssa && !graph_.flags.any(GraphFlag::Scheduled); }

  bool reaches(const IRInst& def, const IRInst& user, int i) const {
    const IRBlock* where = user.block();
    if (user.isPhi()) {
      where = where->predecessor(i - 1);
    } else if (def.block() == where) {
      return position_[def.id()] < position_[user.id()];
    }
    return where && dominates(*def.block(), *where);
  }

  FlowGraph& graph_;
  std::vector<int> position_;
  std::vector<int> uses_;
  std::vector<int> products_;
  std::vector<int> entered_;
  std::vector<int> left_;
  std::vector<const IRBlock*> open_;
  std::string breach_;
};

}  // namespace

std::string VerifyGraph(FlowGraph& graph) { return Verifier(graph).run(); }

}  // namespace vek::sc
