/*
 * Reshapes the expressions of a block before it is scheduled, in two passes that both build on the
 * definitions an instruction reads in its own block. One flattens trees of vector products or sums
 * and joins scalars and vectors separately, for as long as the target finds one unit holding the
 * block back. The other estimates the registers that each result needs, then lays the block out
 * backwards, taking an instruction once its users are placed.
 */
#include "sc/opt/sched/pre_passes.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"
#include "sc/targets/target_info.h"

namespace vek::sc {
namespace {

// A definition is listed once however often it is read, so that OrderByRegisterNeed counts each
// user once and counts it off once.
std::vector<IRInst*> SourcesInBlock(const IRInst& inst) {
  std::vector<IRInst*> sources;
  for (const IROperand& source : inst.sources()) {
    IRInst* def = source.def();
    const bool local = !inst.isPhi() && def && def->block() == inst.block() && !def->isPhi();
    if (local && std::find(sources.begin(), sources.end(), def) == sources.end()) sources.push_back(def);
  }
  return sources;
}

// Sets the estimated load against the longest chain of dependent instructions, each taken as one
// step: where the chain is as long, moving work between units gains nothing.
bool IsBoundByOneUnit(IRBlock& block) {
  TargetInfo& machine = block.graph().target().targetInfo();
  machine.resetCounters();
  std::unordered_map<const IRInst*, int> depth;
  int criticalPath = 0;
  for (IRInst* inst : block.instructions()) {
    if (inst->isPhi()) continue;
    machine.accountInstruction(*inst);
    int deepest = 0;
    for (IRInst* source : SourcesInBlock(*inst)) deepest = std::max(deepest, depth[source]);
    criticalPath = std::max(criticalPath, depth[inst] = deepest + 1);
  }
  return machine.estimatedCycles() > criticalPath && machine.isUnitImbalanced();
}

/// The operands of a tree of products, or of sums, whose inner results nothing else reads.
class Chain {
 public:
  // A MULADD_V head counts as a product: its two factors are collected and its addend stays.
  explicit Chain(IRInst& head) : head_(head), op_(head.is(Op::ADD_V) ? Op::ADD_V : Op::MUL_V) {
    for (int i : {1, 2}) collect(head.source(i));
  }

  /// Returns false, changing nothing, when fewer than two operands are scalars.
  bool rewrite() {
    if (scalars_.size() < 2 || vectors_.empty()) return false;
    // Taking from the front and adding at the back pairs a, b, c, d as (a*b)*(c*d). For
    // (v1*s1)*(v2*s2) the head ends up multiplying v1*v2 by s1*s2.
    while (scalars_.size() > 1) {
      IRInst* combined = combine(scalars_[0], scalars_[1], WriteMask::only(kW));
      scalars_.emplace_back(combined, Swizzle::replicate(kW));
      scalars_.pop_front();
      scalars_.pop_front();
    }
    while (vectors_.size() > 1) {
      vectors_.emplace_back(combine(vectors_[0], vectors_[1], head_.dest.mask.computed()));
      vectors_.pop_front();
      vectors_.pop_front();
    }
    head_.setSource(1, vectors_.front());
    head_.setSource(2, scalars_.front());
    head_.dropUnwrittenChannelReads();
    for (IRInst* member : members_) member->deleteIfDead();
    return true;
  }

 private:
  bool isMember(const IROperand& operand) const {
    const IRInst& def = *operand.def();
    // An absolute value passes into a product but not into a sum: |1 + -3| is 2, while |1| + |-3|
    // is 4.
    return def.is(op_) && def.block() == head_.block() && def.hasSingleFreeUse() && def.hasUnpinnedRegDest() &&
           !def.hasPrevValue() && !def.hasResultModifier() && !def.dest.mask.hasConstants() &&
           def.writtenChannels().count() > 1 && operand.swizzle.isIdentity() && !(operand.abs && op_ == Op::ADD_V);
  }

  /// A sign goes to both terms of a sum, but to one factor of a product.
  void collect(const IROperand& operand) {
    if (!isMember(operand)) {
      // Channels that the head does not compute are ignored: xxyz under a mask of x and y reads
      // only x, and so is a scalar.
      const Swizzle read = operand.swizzle.restricted(head_.dest.mask.computed());
      auto& kind = read.isReplicated() ? scalars_ : vectors_;
      kind.push_back(operand);
      kind.back().swizzle = read.filled();
      return;
    }
    members_.push_back(operand.def());
    for (int i : {1, 2}) {
      const IROperand inner = operand.abs ? operand.def()->source(i).absolute() : operand.def()->source(i);
      collect(operand.neg && (i == 1 || op_ == Op::ADD_V) ? inner.negated() : inner);
    }
  }

  IRInst* combine(const IROperand& a, const IROperand& b, WriteMask mask) {
    IRInst* inst = head_.graph().newValue(op_, {a, b}, mask);
    inst->dropUnwrittenChannelReads();
    head_.block()->insertBefore(&head_, inst);
    return inst;
  }

  IRInst& head_;
  Op op_;
  std::vector<IRInst*> members_;
  std::deque<IROperand> scalars_;
  std::deque<IROperand> vectors_;
};

struct RegisterNeed {
  int users = 0;
  float need = 0;
  /// Its result's share of a register, as each of its users sees it.
  float held = 0;

  float key() const { return need - held; }
};

bool HasOrderedEffect(const IRInst& inst) {
  return !inst.hasUnpinnedRegDest() || inst.has(InstFlag::FixedRegister) || inst.isMemoryAccessNoCb() ||
         inst.is(Category::ShareLoad);
}

}  // namespace

void RebalanceChains(IRBlock& block) {
  for (bool changed = true; changed && IsBoundByOneUnit(block);) {
    changed = false;
    for (IRInst* inst : block.reverseInstructions()) {
      const bool isVector = inst->is(Op::MUL_V, Op::ADD_V, Op::MULADD_V) && inst->writtenChannels().count() > 1;
      // A rewrite changes both the list being walked and the load of the units, so the walk starts
      // over.
      if (isVector && (changed = Chain(*inst).rewrite())) break;
    }
  }
}

/// The block is laid out again from its end. Instructions with effects keep their order among themselves.
void OrderByRegisterNeed(IRBlock& block) {
  std::unordered_map<const IRInst*, RegisterNeed> needs;
  std::unordered_map<const IRInst*, std::vector<IRInst*>> earlier;
  std::vector<IRInst*> instructions;
  IRInst* lastEffect = nullptr;
  for (IRInst* inst : InstRange(block.firstNonPhi(), block.endMarker())) {
    instructions.push_back(inst);
    for (IRInst* source : earlier[inst] = SourcesInBlock(*inst)) ++needs[source].users;
  }
  for (IRInst* inst : instructions) {
    std::vector<IRInst*>& sources = earlier[inst];
    std::stable_sort(sources.begin(), sources.end(),
                     [&](IRInst* a, IRInst* b) { return needs[a].key() < needs[b].key(); });
    RegisterNeed& own = needs[inst];
    // Sources are walked from the last evaluated to the first, each held while those after it run.
    // With A (need 3, held 1) and B (need 1, held 1), B then A gives 1, then max(1 + 1, 3) = 3;
    // the other order gives 4.
    for (IRInst* source : sources) own.need = std::max(own.need + needs[source].held, needs[source].need);
    if (inst->hasUnpinnedRegDest() && own.users > 0) own.held = 1.0f / static_cast<float>(own.users);
  }
  for (IRInst* inst : instructions) {
    if (!HasOrderedEffect(*inst)) continue;
    // The layout runs backwards, so the link keeps the previous effect waiting until this one is
    // placed. If it is a source as well, it is counted twice here and counted off twice below.
    if (lastEffect) {
      earlier[inst].push_back(lastEffect);
      ++needs[lastEffect].users;
    }
    lastEffect = inst;
  }

  std::multimap<float, IRInst*> pending;
  const auto offer = [&](IRInst* inst) {
    // It goes in front of equal keys, so that what was offered last is taken next.
    pending.emplace_hint(pending.lower_bound(needs[inst].key()), needs[inst].key(), inst);
  };
  for (IRInst* inst : instructions) {
    if (needs[inst].users == 0) offer(inst);
  }
  for (IRInst* placed = block.endMarker(); !pending.empty();) {
    IRInst* inst = pending.extract(pending.begin()).mapped();
    block.insertBefore(std::exchange(placed, inst), inst);
    for (IRInst* source : earlier[inst]) {
      if (--needs[source].users == 0) offer(source);
    }
  }
}

}  // namespace vek::sc
