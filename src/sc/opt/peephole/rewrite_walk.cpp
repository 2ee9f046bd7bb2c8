#include "sc/opt/peephole/rewrite_walk.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/chain_index.h"
#include "sc/opt/peephole/rebuilds.h"
#include "sc/opt/peephole/rewrites.h"
#include "sc/opt/record_walk.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Puts the instruction's sources behind what `out` holds, in the order of `RewriteVisitOrder`.
void AppendVisitOrder(const IRInst& inst, std::vector<int>& out) {
  constexpr int kMostSorted = 4;
  const size_t first = out.size();
  for (int i = 1; i <= inst.lastSource(); ++i) out.push_back(i);
  const std::span<int> order(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  if (order.size() == 2) std::swap(order[0], order[1]);
  if (inst.lastSource() >= 2 && inst.lastSource() <= kMostSorted) {
    int uses[kMostSorted];
    for (size_t n = 0; n < order.size(); ++n) {
      const IRInst& def = *inst.sourceDef(order[n]);
      uses[n] = def.useCount();
      // The walk goes into these sources next, and reads their operands.
      PrefetchOperands(def);
    }
    // By insertion, which keeps the order of equals as a stable sort does and needs no buffer for so few.
    for (size_t n = 1; n < order.size(); ++n) {
      const int source = order[n], count = uses[n];
      size_t at = n;
      for (; at > 0 && count < uses[at - 1]; --at) {
        order[at] = order[at - 1];
        uses[at] = uses[at - 1];
      }
      order[at] = source;
      uses[at] = count;
    }
  }
  std::reverse(order.begin(), order.end());
}

/// Goes up a block's list ahead of a walk down the data flow, asking memory for the records that it passes. In a long
/// block the sources of a value mostly stand a little before it, so that a walk down from the end meets the records in
/// about the order of the list. Each record says where the one before lies: the cursor waits for one at a time, while
/// the walk behind it finds them in. Where the walk goes elsewhere, the cursor starts again from there.
class ListRunBack {
 public:
  /// Once for each instruction that the walk enters.
  void step(const IRInst& entered) {
    if (--lead_ < 0 || !at_->isLive() || at_->block() != entered.block()) {
      at_ = &entered;
      lead_ = 0;
    }
    // Two steps for each of the walk's, so that the cursor gets ahead again after it starts.
    for (int n = 0; n < 2 && lead_ < kLead; ++n) {
      const IRInst* before = at_->prev();
      if (!before || before->isMarker()) return;
      PrefetchOperands(*at_);
      at_ = before;
      PrefetchRecord(*at_);
      ++lead_;
    }
  }

 private:
  static constexpr int kLead = 16;
  const IRInst* at_ = nullptr;
  int lead_ = 0;
};

/// Runs down through memory ahead of the descent. Where the records and their operand lists lie in the order of the
/// list, as translation makes them and gathering lays them out, a value's fewest-read source mostly stands a few places
/// before it, so the descent moves down both stretches of memory a little at each step. Each step waits for a record,
/// then for its operand list, which says where the next record lies: the lines a few steps below are asked for before
/// they are known to be needed. Where the descent goes elsewhere, the run starts again from there.
class MemoryRunBack {
 public:
  void step(const IRInst& entered) {
    run(records_, reinterpret_cast<uintptr_t>(&entered), kRecordsBelow, kRecordLinesAStep);
    if (entered.lastSource() > 0) {
      run(lists_, reinterpret_cast<uintptr_t>(entered.sources().data()), kListsBelow, kListLinesAStep);
    }
  }

 private:
  static constexpr uintptr_t kLine = 64;
  static constexpr uintptr_t kRecordsBelow = 24 * sizeof(IRInst), kListsBelow = 2048;
  static constexpr int kRecordLinesAStep = 16, kListLinesAStep = 12;

  static void run(uintptr_t& at, uintptr_t from, uintptr_t below, int lines) {
    from &= ~(kLine - 1);
    const uintptr_t until = from > below ? from - below : 0;
    // The walk has gone past the run, or far above it.
    if (at > from || at + 2 * below < from) at = from;
    for (int n = 0; n < lines && at > until; ++n) {
      at -= kLine;
      __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
  }

  uintptr_t records_ = 0;
  uintptr_t lists_ = 0;
};

/// Walks the data flow from the roots without recursion. `onUse(user, i)` sees each source once its definition is
/// done, and returns true to have that definition walked again for its other users; `onDone(inst, user, i)` follows
/// an instruction's last source, with the user through which the walk reached it (null for a root). `walked(inst)`
/// names what the walk visits in place of an instruction that it reaches. `layout` tells whether the records still lie
/// in the order of the list, which the descent can then fetch ahead by their places in memory.
template <class OnUse, class OnDone, class Walked>
void WalkInPostOrder(FlowGraph& graph, RecordLayout layout, OnUse onUse, OnDone onDone, Walked walked) {
  struct Level {
    IRInst* inst;
    /// Where its sources still to do begin in `pending`.
    size_t sources;
    int known;  ///< The sources that the list was made for.
    bool descended = false;
  };
  constexpr size_t kRecordsAhead = 8, kOperandsAhead = 4;
  const uint32_t epoch = graph.newWalkEpoch();
  std::vector<Level> stack;
  // The sources still to do of every level, each level's behind those of the level under it, the next one last.
  std::vector<int> pending;
  ListRunBack ahead;
  MemoryRunBack below;
  const auto enter = [&](IRInst* inst) {
    inst = walked(inst);
    if (std::exchange(inst->visitMark, epoch) != epoch) {
      ahead.step(*inst);
      if (layout == RecordLayout::InListOrder) below.step(*inst);
      stack.push_back({inst, pending.size(), inst->lastSource()});
      AppendVisitOrder(*inst, pending);
    }
  };
  for (IRInst* root : graph.roots()) {
    for (enter(root); !stack.empty();) {
      Level& level = stack.back();
      IRInst& inst = *level.inst;
      // A rewrite of one source may have rebuilt the instruction with more: those are walked too.
      if (pending.size() == level.sources && inst.isLive() && inst.lastSource() > level.known) {
        for (int i = level.known + 1; i <= inst.lastSource(); ++i) pending.push_back(i);
        level.known = inst.lastSource();
      }
      if (pending.size() == level.sources || !inst.isLive()) {
        pending.resize(level.sources);
        stack.pop_back();
        // The walk climbs back through the levels under this one, finishing each in turn. It read their records on
        // the way down, and in a long program much else has been read since.
        if (stack.size() > kRecordsAhead) PrefetchRecord(*stack[stack.size() - 1 - kRecordsAhead].inst);
        if (stack.size() > kOperandsAhead) PrefetchOperands(*stack[stack.size() - 1 - kOperandsAhead].inst);
        if (!inst.isLive()) continue;
        if (stack.empty()) {
          onDone(inst, nullptr, 0);
        } else {
          onDone(inst, stack.back().inst, pending.back());
        }
      } else if (const int i = pending.back(); i > inst.lastSource()) {
        pending.pop_back();
      } else if (!std::exchange(level.descended, true)) {
        enter(inst.sourceDef(i));
      } else {
        level.descended = false;
        pending.pop_back();
        if (onUse(inst, i) && i <= inst.lastSource()) inst.sourceDef(i)->visitMark = 0;
      }
    }
  }
}

}  // namespace

std::vector<int> RewriteVisitOrder(const IRInst& inst) {
  std::vector<int> order;
  AppendVisitOrder(inst, order);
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
      graph, RecordLayout::InListOrder, [](IRInst&, int) { return false; },
      [&](IRInst& inst, IRInst* user, int i) {
        target.visitInstruction(inst);
        if (!inst.isLive()) return;
        SimplifyRequest request = RequestFor(inst, user, i, options);
        SimplifyInstruction(request);
        if (inst.isLive()) MergeFixedDestWrites(inst);
      },
      walked);
}

void PeepholeRewrite(FlowGraph& graph) {
  TargetCompiler& target = graph.target();
  const OptionSet options = EnabledOptions(graph);
  // The rewrites before this walk have left many records out of the order of the list.
  WalkInPostOrder(
      graph, RecordLayout::Scattered, [&](IRInst& user, int i) { return target.rewriteInstruction(user, i); },
      [&](IRInst& inst, IRInst* user, int i) {
        FoldCompareOfDifference(inst);
        SimplifyRequest request = RequestFor(inst, user, i, options);
        RewriteInstruction(request);
        // The rewrites may have left both halves of an output reading one value.
        if (!user && inst.isLive()) MergeFixedDestWritesInList(inst);
      },
      [](IRInst* inst) { return inst; });
}

}  // namespace vek::sc
