#include "sc/opt/sched/block_scheduler.h"

#include <algorithm>
#include <set>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/opt/record_walk.h"
#include "sc/opt/sched/dependence_graph.h"
#include "sc/opt/sched/early_registers.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

enum class Goal : uint8_t {
  ShortPath,     ///< The longest chain bounds the block.
  FullGroups,    ///< The units bound it.
  FewRegisters,  ///< Stay near the program's own order, and end lives early.
};

struct RanksAbove {
  Goal goal;

  bool operator()(const SchedNode* a, const SchedNode* b) const { return key(*a) > key(*b); }

  std::array<int, 8> key(const SchedNode& n) const {
    switch (goal) {
      case Goal::FewRegisters: return {n.registerBenefit, -n.sequence};
      case Goal::FullGroups:
        return {n.critical, !n.mayVanish, n.spanCost, n.fetchDepth, n.height, n.registerBenefit, -n.sequence};
      default:
        return {n.critical, !n.mayVanish, n.height,          !n.eitherUnit,
                n.unitCost, n.fetchDepth, n.registerBenefit, -n.sequence};
    }
  }
};
using ReadyList = std::set<SchedNode*, RanksAbove>;

/// The channels whose last use the node is, less those that it fills.
int RegisterBenefit(const SchedNode& node) {
  int benefit = node.inst->hasUnpinnedRegDest() ? -node.inst->writtenChannels().count() : 0;
  for (const SchedEdge& edge : node.predecessors) {
    if (edge.carriesData() && --edge.producer->pendingUses[edge.channel] == 0) ++benefit;
  }
  for (const SchedEdge& edge : node.predecessors) {
    if (edge.carriesData()) ++edge.producer->pendingUses[edge.channel];
  }
  return benefit;
}

/// A pre-subtract folded into a reader, which reads the moved value where it writes, moves with the value, and its
/// readers read it in the new channel.
void MoveFoldedPreSubtract(IRInst& presub, int old, int channel) {
  if (!presub.writesChannel(old)) return;  // Moved already, through its other operand.
  presub.dest.mask = WriteMask::only(channel);
  for (int j = 1; j <= presub.numSources(); ++j) {
    Swizzle& swizzle = presub.source(j).swizzle;
    swizzle = Swizzle::unused();
    swizzle.set(channel, channel);
  }
  for (IRInst* user : presub.users()) {
    for (int i = 1; i <= user->numSources(); ++i) {
      if (user->sourceDef(i) != &presub) continue;
      Swizzle& swizzle = user->source(i).swizzle;
      for (int position : swizzle.positions()) {
        if (swizzle[position] == old) swizzle.set(position, channel);
      }
    }
  }
}

/// Makes a single-channel instruction write another channel, and its readers read it there.
void MoveResultChannel(SchedNode& node, int channel) {
  IRInst& inst = *node.inst;
  const int old = inst.writtenChannels().first();
  for (int i = 1; i <= inst.numSources() && inst.opcode().channelUse == ChannelUse::PerChannel; ++i) {
    Swizzle& swizzle = inst.source(i).swizzle;
    swizzle = Swizzle::replicate(swizzle[old]).restricted(ChannelSet::only(channel));
  }
  inst.dest.mask = WriteMask::only(channel);
  std::swap(node.pendingUses[old], node.pendingUses[channel]);
  node.readsChanged = true;

  for (SchedEdge& edge : node.successors) {
    if (!edge.carriesData()) continue;
    IRInst& reader = *edge.reader;
    Swizzle& swizzle = reader.source(edge.source).swizzle;
    for (int position : swizzle.positions()) swizzle.set(position, channel);
    if (&reader != edge.consumer->inst && reader.isPresubOp()) {
      MoveFoldedPreSubtract(reader, old, channel);
      edge.consumer->readsChanged = true;
    }
    edge.channel = channel;
    for (SchedEdge& mirror : edge.consumer->predecessors) {
      if (mirror.producer == &node) mirror.channel = channel;
    }
  }
}

/// The fetch that starts a phase of its own is marked anew in each block.
Flags<InstFlag> RenewedFlags(const TargetCompiler& target) {
  return target.companion().marksFetchAfterFetchPhase() ? Flags<InstFlag>(InstFlag::ClauseStart) : Flags<InstFlag>();
}

/// A list scheduler that goes by turns through phases of fetches and phases of arithmetic.
class BlockScheduler {
 public:
  BlockScheduler(IRBlock& block, NodeIndex& index, EarlyRegisters* registers, int& rewrites)
      : block_(block),
        target_(block.graph().target()),
        machine_(target_.targetInfo()),
        dag_(block, index, RenewedFlags(target_)),
        registers_(registers),
        rewrites_(rewrites) {}

  void run() {
    machine_.resetGroup();
    if (registers_) registers_->beginBlock(block_, dag_);
    if (machine_.selectPriorityMode(dag_.shape())) {
      ++block_.graph().context().retry.registerChoices;
      setGoal(Goal::FewRegisters);
    }
    fetchGoal_ = goal_ == Goal::FewRegisters ? machine_.alternateWindowLimit() : machine_.windowLimit();
    for (SchedNode& node : dag_.nodes()) {
      if (node.pendingPredecessors == 0) waiting_.push_back(&node);
    }

    for (; oldestPending(); ++cycle_) {
      askAhead();
      admitWaitingNodes();
      reviewGoal();
      decidePhase();
      inFetchPhase_ ? issueFetch() : fillGroup();
      if (!lastIssued_ && waiting_.empty()) issueLastResort();
      closeGroup();
    }
  }

 private:
  SchedNode* oldestPending() {
    auto& nodes = dag_.nodes();
    while (oldest_ < nodes.size() && nodes[oldest_].issueCycle >= 0) ++oldest_;
    return oldest_ < nodes.size() ? &nodes[oldest_] : nullptr;
  }

  /// Nodes issue near the order of the block, whose records are seldom in the cache when it is long: memory is
  /// asked for the records of the nodes some way past the oldest one that waits, and for their operands once the
  /// records have come.
  void askAhead() {
    constexpr size_t kRecordsAhead = 32, kOperandsAhead = 16, kLag = kRecordsAhead - kOperandsAhead;
    const auto& nodes = dag_.nodes();
    for (const size_t end = std::min(nodes.size(), oldest_ + kRecordsAhead); asked_ < end; ++asked_) {
      PrefetchRecord(*nodes[asked_].inst);
      if (asked_ >= kLag) PrefetchOperands(*nodes[asked_ - kLag].inst);
    }
  }

  void admitWaitingNodes() {
    std::erase_if(waiting_, [&](SchedNode* node) {
      if (node->earliestCycle > cycle_) return false;
      node->registerBenefit = std::max(0, RegisterBenefit(*node));
      node->spanCost = machine_.cyclesWithNode(*node);
      node->unitCost = machine_.cyclesWithNodeSplit(*node);
      if (node->inst->is(Category::Export)) {
        exports_.push_back(node);
      } else {
        (node->isAlu() ? readyAlu_ : readyFetches_).insert(node);
      }
      return true;
    });
  }

  void setGoal(Goal goal) {
    if (goal == goal_) return;
    goal_ = goal;
    for (ReadyList* list : {&readyAlu_, &readyFetches_}) *list = ReadyList(list->begin(), list->end(), {goal});
  }

  /// Running short of registers costs more than any order gains, so half of them in use is the limit.
  void reviewGoal() {
    if (goal_ == Goal::FewRegisters) return;
    if (liveChannels_ > target_.tempRegisterCount() * kChannels / 2) return setGoal(Goal::FewRegisters);
    setGoal(oldestHeight() <= machine_.estimatedCycles() ? Goal::FullGroups : Goal::ShortPath);
  }

  int oldestHeight() { return std::max(oldestPending()->height, readyAlu_.empty() ? 0 : (*readyAlu_.begin())->height); }

  /// A fetch cannot use what another fetch of its own clause brings.
  SchedNode* nextFetch() const {
    const auto inThisPhase = [&](const SchedEdge& edge) {
      return edge.carriesData() && edge.producer->isFetch && edge.producer->issueCycle >= phaseStart_;
    };
    for (SchedNode* node : readyFetches_) {
      if (!inFetchPhase_ || std::none_of(node->predecessors.begin(), node->predecessors.end(), inThisPhase))
        return node;
    }
    return nullptr;
  }

  void decidePhase() {
    bool afterFetches = false;
    if (inFetchPhase_ && !staysInFetchPhase()) {
      inFetchPhase_ = false;
      phaseStart_ = cycle_;
      if (!readyAlu_.empty()) return;
      afterFetches = true;
    }
    if (!inFetchPhase_ && entersFetchPhase()) {
      inFetchPhase_ = true;
      phaseStart_ = cycle_;
      marksNextFetch_ = afterFetches && marksPhases_;
    }
  }

  bool staysInFetchPhase() {
    const SchedNode* fetch = nextFetch();
    if (!fetch) return false;
    if (cycle_ - phaseStart_ < fetchGoal_ || readyAlu_.empty()) return true;
    return goal_ == Goal::FewRegisters ? !oldestPending()->isAlu() : fetch->height >= oldestHeight();
  }

  bool entersFetchPhase() {
    if (readyFetches_.empty()) return false;
    if (readyAlu_.empty()) return true;
    const SchedNode& fetch = **readyFetches_.begin();
    const SchedNode& alu = **readyAlu_.begin();
    const SchedNode& oldest = *oldestPending();
    // Arithmetic that leads to more fetches of the same level goes first, so that they share a clause.
    const bool moreToCome = fetch.fetchDepth < alu.fetchDepth && std::ssize(readyFetches_) < fetchGoal_;
    if (goal_ == Goal::FewRegisters) {
      return !oldest.isAlu() && (!moreToCome || alu.sequence > oldest.sequence + machine_.cycleLookahead());
    }
    constexpr int kLongAluPhase = 8;
    const int aluCycles = cycle_ - phaseStart_;
    return !moreToCome && (cycle_ == 1 || aluCycles >= kLongAluPhase || fetch.height > oldestHeight() - aluCycles);
  }

  void issueFetch() {
    SchedNode* node = nextFetch();
    readyFetches_.erase(node);
    if (marksNextFetch_) node->inst->flags.set(InstFlag::ClauseStart);
    marksNextFetch_ = false;
    issue(*node);
  }

  void fillGroup() {
    constexpr int kMaxRefusals = 16;
    const int horizon = oldestPending()->sequence + machine_.cycleLookahead();
    int refusals = 0;
    const bool splitsLast = machine_.splitsDotProductsLast();
    std::vector<SchedNode*> refusedDots;
    for (auto it = readyAlu_.begin(); it != readyAlu_.end() && refusals < kMaxRefusals && !machine_.isGroupFull();) {
      SchedNode& node = **it;
      if (goal_ == Goal::FewRegisters && node.registerBenefit == 0 && node.sequence > horizon) break;
      if (fits(node)) {
        it = readyAlu_.erase(it);
        issue(node);
      } else if (SchedNode* part = splitsLast ? nullptr : splitDotProduct(node)) {
        // The dot product now waits for its part.
        it = readyAlu_.erase(it);
        issue(*part);
      } else {
        if (splitsLast) refusedDots.push_back(&node);
        ++it;
        ++refusals;
      }
    }
    // A target that splits last gives a dot product the room that no whole operation took.
    for (SchedNode* node : refusedDots) {
      if (machine_.isGroupFull()) break;
      if (SchedNode* part = splitDotProduct(*node)) {
        readyAlu_.erase(node);
        issue(*part);
      }
    }
  }

  bool fits(SchedNode& node) {
    if (node.movable) {
      const int channel = machine_.chooseResultChannel(*node.inst);
      if (!node.inst->writesChannel(channel)) {
        machine_.unaccountNode(node);
        MoveResultChannel(node, channel);
        machine_.accountNode(node);
      }
    }
    return machine_.canAddToGroup(*node.inst);
  }

  /// A dot product that the group has no room for hands one of its products to a free slot, at most three times, and
  /// while the program has not had as many rewrites as the context allows.
  SchedNode* splitDotProduct(SchedNode& node) {
    if (!splitsDots_ || !node.inst->desc().has(OpFlag::DotFamily) || node.splits >= kChannels - 1) return nullptr;
    if (rewrites_ >= block_.graph().context().limits().scheduleRewrites) return nullptr;
    const DotPart part = machine_.splitDotProduct(*node.inst);
    if (!part.inst) return nullptr;
    if (registers_) registers_->recountReads(*node.inst, -1);
    // What is left of the dot product may be another operation, which takes other units than the whole did.
    const Op whole = node.inst->op();
    machine_.unaccountNode(node);
    machine_.readSplitProduct(*node.inst, part);
    if (node.inst->op() != whole) dag_.reviewUnits(node);
    machine_.accountNode(node);
    SchedNode& added = dag_.addPart(node, *part.inst);
    if (registers_) {
      registers_->recountReads(*node.inst, 1);
      registers_->recountReads(*part.inst, 1);
    }
    ++node.splits;
    ++rewrites_;
    machine_.accountNode(added);
    return &added;
  }

  /// Exports wait until nothing else is left, as each ends a clause. Nothing else stays behind in an empty group
  /// unless it lies beyond the horizon, or the target has failed to make it legal. An export that takes a unit of
  /// its own may join the first where the group has room for it, as the parts of one output can.
  void issueLastResort() {
    if (!readyFetches_.empty()) return issueFetch();
    if (!readyAlu_.empty()) {
      SchedNode& node = *readyAlu_.extract(readyAlu_.begin()).value();
      if (!fits(node)) block_.graph().context().raiseError(CompileError::Internal);
      return issue(node);
    }
    VEK_ASSERT(!exports_.empty());
    issue(*exports_.front());
    exports_.erase(exports_.begin());
    std::erase_if(exports_, [&](SchedNode* node) {
      const UnitUsage usage = machine_.unitUsage(*node->inst);
      const bool joins = usage != UnitUsage::None && usage != UnitUsage::WholeGroup && !machine_.isGroupFull() &&
                         machine_.canAddToGroup(*node->inst);
      if (joins) issue(*node);
      return joins;
    });
  }

  void issue(SchedNode& node) {
    IRInst& inst = *node.inst;
    const bool opensGroup = !lastIssued_;
    node.issueCycle = cycle_;
    machine_.addToGroup(inst);
    machine_.unaccountNode(node);
    block_.insertBefore(EndOfCode(block_), &inst);
    if (lastIssued_) lastIssued_->flags.set(InstFlag::GroupContinues);
    lastIssued_ = &inst;

    for (int uses : node.pendingUses) liveChannels_ += uses > 0;
    for (const SchedEdge& edge : node.predecessors) {
      if (edge.carriesData() && --edge.producer->pendingUses[edge.channel] == 0) --liveChannels_;
    }
    // A movable result that opens its group may still change its channel when the group closes alone; its register
    // is taken once that is known.
    if (lone_) settleLoneResult(false);
    if (node.movable && machine_.finishesResultChannels() && opensGroup && inst.isAluOp()) {
      lone_ = &node;
    } else if (registers_) {
      registers_->issue(node);
    }
    for (const SchedEdge& edge : node.successors) {
      SchedNode& consumer = *edge.consumer;
      consumer.earliestCycle = std::max(consumer.earliestCycle, cycle_ + edge.latency);
      if (--consumer.pendingPredecessors == 0) waiting_.push_back(&consumer);
    }
  }

  void settleLoneResult(bool closing) {
    SchedNode& node = *std::exchange(lone_, nullptr);
    if (closing) {
      const int channel = machine_.finishResultChannel(*node.inst);
      if (!node.inst->writesChannel(channel)) MoveResultChannel(node, channel);
    }
    if (registers_) registers_->issue(node);
  }

  void closeGroup() {
    if (lone_) settleLoneResult(true);
    lastIssued_ = nullptr;
    machine_.closeGroup();
    if (registers_) registers_->closeGroup();
  }

  IRBlock& block_;
  TargetCompiler& target_;
  TargetInfo& machine_;
  DependenceGraph dag_;
  EarlyRegisters* registers_;
  int& rewrites_;

  Goal goal_ = Goal::ShortPath;
  ReadyList readyAlu_{RanksAbove{goal_}};
  ReadyList readyFetches_{RanksAbove{goal_}};
  std::vector<SchedNode*> exports_;
  /// Their predecessors have issued, but not long enough ago.
  std::vector<SchedNode*> waiting_;
  size_t oldest_ = 0;
  /// The nodes up to here have had their records asked for.
  size_t asked_ = 0;

  int cycle_ = 1;
  bool inFetchPhase_ = false;
  int phaseStart_ = 1;
  /// The fetch phase just begun follows another fetch phase: its first fetch starts a phase of the unit's own.
  bool marksNextFetch_ = false;
  const bool marksPhases_ = target_.companion().marksFetchAfterFetchPhase();
  int fetchGoal_ = 0;
  int liveChannels_ = 0;
  IRInst* lastIssued_ = nullptr;
  /// The movable result that opened the group and that nothing has joined yet.
  SchedNode* lone_ = nullptr;
  const bool splitsDots_ = block_.graph().isOptionEnabled(Option::SplitDotProducts);
};

}  // namespace

void ScheduleBlock(IRBlock& block, NodeIndex& index, EarlyRegisters* registers, int& rewrites) {
  if (auto* header = block.as<IfHeaderBlock>()) block.append(header->condition);
  if (!block.isEmpty()) BlockScheduler(block, index, registers, rewrites).run();
}

}  // namespace vek::sc
