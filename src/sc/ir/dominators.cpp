/*
 * Numbers the reachable blocks depth first, finds semidominators and from them immediate
 * dominators, then fills in the tree's children and the frontiers. The arrays of the builder are
 * indexed by depth-first number, except `numberOf_`, which goes by block id. Frontiers come last
 * because they climb the finished dominator links.
 */
#include "sc/ir/dominators.h"

#include <numeric>
#include <vector>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

/// Lengauer and Tarjan's method with path compression. Blocks go by their depth-first numbers,
/// from 1; 0 stands for none.
class DominatorBuilder {
 public:
  explicit DominatorBuilder(FlowGraph& graph) : numberOf_(graph.blockIdLimit()) {
    numberDepthFirst(graph.entry());
    semi_.resize(vertex_.size());
    std::iota(semi_.begin(), semi_.end(), 0);
    label_ = semi_;
    idom_.resize(vertex_.size());
    ancestor_.resize(vertex_.size());
  }

  void run() {
    findImmediateDominators();
    // The entry is number 1 and keeps a null immediate dominator.
    for (size_t w = 2; w < vertex_.size(); ++w) {
      vertex_[w]->immediateDominator = vertex_[idom_[w]];
      vertex_[idom_[w]]->dominatorChildren.push_back(vertex_[w]);
    }
    for (size_t w = 2; w < vertex_.size(); ++w) addToFrontiers(vertex_[w]);
  }

 private:
  void numberDepthFirst(IRBlock* start) {
    std::vector<std::pair<IRBlock*, int>> pending = {{start, 0}};
    while (!pending.empty()) {
      const auto [block, parent] = pending.back();
      pending.pop_back();
      // A block may be pending several times. Numbering it when popped, with that entry's parent,
      // yields a true depth-first tree.
      if (numberOf_[block->id()]) continue;
      const int number = numberOf_[block->id()] = static_cast<int>(vertex_.size());
      vertex_.push_back(block);
      parent_.push_back(parent);
      for (int i = block->numSuccessors(); i-- > 0;) pending.push_back({block->successor(i), number});
    }
  }

  /// The block of least semidominator on the path from v to the root of its tree.
  int evaluate(int v) {
    for (int x = v; ancestor_[x] && ancestor_[ancestor_[x]]; x = ancestor_[x]) path_.push_back(x);
    // Blocks nearest the root come off first, so each ancestor's label is final when a lower block
    // reads it.
    for (; !path_.empty(); path_.pop_back()) {
      const int x = path_.back();
      if (semi_[label_[ancestor_[x]]] < semi_[label_[x]]) label_[x] = label_[ancestor_[x]];
      ancestor_[x] = ancestor_[ancestor_[x]];
    }
    return label_[v];
  }

  void findImmediateDominators() {
    const int count = static_cast<int>(vertex_.size());
    std::vector<std::vector<int>> bucket(count);
    for (int w = count - 1; w >= 2; --w) {
      for (const IRBlock* pred : vertex_[w]->predecessors) {
        // A predecessor numbered below w is not linked yet, so `evaluate` returns it unchanged and
        // its own number competes.
        if (const int v = numberOf_[pred->id()]) semi_[w] = std::min(semi_[w], semi_[evaluate(v)]);
      }
      bucket[semi_[w]].push_back(w);
      ancestor_[w] = parent_[w];
      for (int v : std::exchange(bucket[parent_[w]], {})) {
        const int u = evaluate(v);
        // If u has a lesser semidominator, v shares u's immediate dominator, which may still be
        // unknown, so u stands in until the loop below.
        idom_[v] = semi_[u] == semi_[v] ? semi_[v] : u;
      }
    }
    // Rising order makes `idom_[idom_[w]]` final, as `idom_[w]` is less than w.
    for (int w = 2; w < count; ++w) {
      if (idom_[w] != semi_[w]) idom_[w] = idom_[idom_[w]];
    }
  }

  void addToFrontiers(IRBlock* join) {
    for (IRBlock* block : join->predecessors) {
      // An unreachable predecessor has no dominators to climb, so the walk would run into null.
      if (!numberOf_[block->id()]) continue;
      for (; block != join->immediateDominator; block = block->immediateDominator) {
        // Joins are handled one at a time, so a repeat can only be the last entry, and an earlier
        // walk has done the rest of the climb.
        if (!block->dominanceFrontier.empty() && block->dominanceFrontier.back() == join) break;
        block->dominanceFrontier.push_back(join);
      }
    }
  }

  std::vector<int> numberOf_;
  std::vector<IRBlock*> vertex_ = {nullptr};
  std::vector<int> parent_ = {0};
  std::vector<int> semi_, label_, idom_, ancestor_, path_;
};

}  // namespace

void ComputeDominators(FlowGraph& graph) {
  for (IRBlock* block : graph.blocks()) {
    block->immediateDominator = nullptr;
    block->dominatorChildren.clear();
    block->dominanceFrontier.clear();
  }
  DominatorBuilder(graph).run();
}

}  // namespace vek::sc
