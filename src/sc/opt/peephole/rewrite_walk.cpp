#include "sc/opt/peephole/rewrite_walk.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/chain_index.h"
#include "sc/opt/peephole/rewrites.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Walks the data flow from the roots without recursion. `onUse(user, i)` sees each source once its definition is
/// done, and returns true to have that definition walked again for its other users; `onDone(inst, user, i)` follows
/// an instruction's last source, with the user through which the walk reached it (null for a root). `walked(inst)`
/// names what the walk visits in place of an instruction that it reaches.
template <class OnUse, class OnDone, class Walked>
void WalkInPostOrder(FlowGraph& graph, OnUse onUse, OnDone onDone, Walked walked) {
  struct Level {
    IRInst* inst;
    std::vector<int> sources;  ///< Still to do, the next one last.
    int known;                 ///< The sources that the list was made for.
    bool descended = false;
  };
  const uint32_t epoch = graph.newWalkEpoch();
  std::vector<Level> stack;
  const auto enter = [&](IRInst* inst) {
    inst = walked(inst);
    if (std::exchange(inst->visitMark, epoch) != epoch)
      stack.push_back({inst, RewriteVisitOrder(*inst), inst->lastSource()});
  };
  for (IRInst* root : graph.roots()) {
    for (enter(root); !stack.empty();) {
      Level& level = stack.back();
      IRInst& inst = *level.inst;
      // A rewrite of one source may have rebuilt the instruction with more: those are walked too.
      if (level.sources.empty() && inst.isLive() && inst.lastSource() > level.known) {
        for (int i = inst.lastSource(); i > level.known; --i) level.sources.insert(level.sources.begin(), i);
        level.known = inst.lastSource();
      }
      if (level.sources.empty() || !inst.isLive()) {
        stack.pop_back();
        if (!inst.isLive()) continue;
        if (stack.empty()) {
          onDone(inst, nullptr, 0);
        } else {
          onDone(inst, stack.back().inst, stack.back().sources.back());
        }
      } else if (const int i = level.sources.back(); i > inst.lastSource()) {
        level.sources.pop_back();
      } else if (!std::exchange(level.descended, true)) {
        enter(inst.sourceDef(i));
      } else {
        level.descended = false;
        level.sources.pop_back();
        if (onUse(inst, i) && i <= inst.lastSource()) inst.sourceDef(i)->visitMark = 0;
      }
    }
  }
}

}  // namespace

std::vector<int> RewriteVisitOrder(const IRInst& inst) {
  constexpr int kMostSorted = 4;
  std::vector<int> order(inst.lastSource());
  std::iota(order.begin(), order.end(), 1);
  if (order.size() == 2) std::swap(order[0], order[1]);
  if (inst.lastSource() <= kMostSorted) {
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return inst.sourceDef(a)->useCount() < inst.sourceDef(b)->useCount(); });
  }
  std::reverse(order.begin(), order.end());
  return order;
}

void SimplifyInPostOrder(FlowGraph& graph) {
  // Rewrites may move an instruction up to where its sources are.
  ComputeDominators(graph);
  // The target's regroupings look for their partners all through the walk.
  ChainIndex chains(graph);
  TargetCompiler& target = graph.target();
  const OptionSet options = EnabledOptions(graph);
  // With moves forwarded, a plain move stands for its source.
  const bool forwardsMoves = graph.isOptionEnabled(Option::ForwardMoves);
  const auto walked = [&](IRInst* inst) {
    while (forwardsMoves && inst->isPlainMove() && inst->sourceDef(1)) inst = inst->sourceDef(1);
    return inst;
  };
  WalkInPostOrder(
      graph, [](IRInst&, int) { return false; },
      [&](IRInst& inst, IRInst* user, int i) {
        target.visitInstruction(inst);
        if (!inst.isLive()) return;
        SimplifyRequest request = RequestFor(inst, user, i, options);
        SimplifyInstruction(request);
      },
      walked);
}

void PeepholeRewrite(FlowGraph& graph) {
  TargetCompiler& target = graph.target();
  const OptionSet options = EnabledOptions(graph);
  WalkInPostOrder(
      graph, [&](IRInst& user, int i) { return target.rewriteInstruction(user, i); },
      [&](IRInst& inst, IRInst* user, int i) {
        FoldCompareOfDifference(inst);
        SimplifyRequest request = RequestFor(inst, user, i, options);
        RewriteInstruction(request);
      },
      [](IRInst* inst) { return inst; });
}

}  // namespace vek::sc
