#include "sc/opt/sched/value_groups.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/record_walk.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/target_info.h"

namespace vek::sc {
namespace {

bool IsVirtualValue(const IRInst& inst) { return inst.hasUnpinnedRegDest() && !inst.has(InstFlag::FixedRegister); }

/// The definitions that share a virtual register; their channels do not overlap.
struct ValueGroup {
  std::vector<IRInst*> members;
  ChannelSet written;
};

/// A source whose components come from more than one definition.
struct MixedRead {
  IRInst* reader;
  int source;
  std::array<IRInst*, kChannels> producers;
  IRInst* member = nullptr;  ///< Of the group that serves it.
};

class ValueGrouper {
 public:
  explicit ValueGrouper(FlowGraph& graph) : graph_(graph) {}

  void run() {
    // With one channel to a phi, each of its sources has one producer.
    for (IRBlock* block : graph_.blocks()) {
      for (IRInst* phi : block->phis()) {
        if (phi->hasUnpinnedRegDest()) SplitPhiByChannel(*phi);
      }
    }
    bindNeededSources();
    dropChainsAndDeadValues();
    for (MixedRead& read : mixedReads_) gather(read);
    chainGroups();
    markGlobalValues();
  }

 private:
  void need(IRInst* inst) {
    if (std::exchange(inst->visitMark, needed_) == needed_) return;
    // Its operands lie apart from the record, and are read when it comes off the list.
    __builtin_prefetch(inst->sources().data());
    work_.push_back(inst);
  }

  void bindNeededSources() {
    needed_ = graph_.newWalkEpoch();
    for (IRBlock* block : graph_.blocks()) {
      ListRunAhead ahead(*block);
      for (IRInst* inst : block->instructions()) {
        ahead.step();
        program_.push_back(inst);
        const bool hasEffect = inst->has(InstFlag::Root | InstFlag::Keep | InstFlag::SideEffect);
        if (hasEffect || (!IsVirtualValue(*inst) && !IsFoldedOperand(*inst))) need(inst);
      }
    }
    while (!work_.empty()) {
      IRInst* inst = work_.back();
      work_.pop_back();
      // Each definition is looked at below; their records are asked for together rather than one after another.
      for (const IROperand& source : inst->sources()) {
        if (source.def()) __builtin_prefetch(source.def());
      }
      for (int i = 1; i <= inst->lastReadSource(); ++i) {
        IRInst* def = inst->sourceDef(i);
        if (!def) continue;
        if (i <= inst->numSources() && (def->hasUnpinnedRegDest() || def->is(Category::Undefined))) {
          bindSource(*inst, i);
        } else {
          need(def);
        }
      }
    }
  }

  void bindSource(IRInst& inst, int i) {
    if (!inst.isSpecialRegProjection()) inst.trimSourceSwizzle(i);
    Swizzle& swizzle = inst.source(i).swizzle;
    if (inst.isSpecialRegProjection()) swizzle = swizzle.restricted(ChannelSet::only(kX));

    MixedRead read{&inst, i, {}};
    IRInst* first = nullptr;
    bool mixed = false;
    for (int position : swizzle.positions()) {
      IRInst* producer = ProducerOf(inst.sourceDef(i), swizzle[position]);
      if (!producer) {
        swizzle.set(position, Swizzle::kUnused);
        continue;
      }
      need(producer);
      read.producers[swizzle[position]] = producer;
      if (!first) first = producer;
      mixed |= !InOneRegister(*first, *producer);
    }
    if (mixed) {
      mixedReads_.push_back(read);
    } else if (first && (first != inst.sourceDef(i) || inst.source(i).reg())) {
      // Binding a source again to the value that it reads would only take its entry out of the users and put it
      // back.
      inst.setSourceDef(i, first);
    }
  }

  static bool InOneRegister(const IRInst& a, const IRInst& b) {
    return &a == &b || (IsInIndexedRange(a) && IsInIndexedRange(b) && a.dest.number == b.dest.number);
  }

  void dropChainsAndDeadValues() {
    std::vector<IRInst*> kept;
    kept.reserve(program_.size());
    VisitPrefetched(program_, [&](IRInst& inst) {
      inst.flags.clear(InstFlag::Global | InstFlag::ClauseStart | InstFlag::GroupContinues | InstFlag::ScalarSlot);
      if (inst.hasUnpinnedRegDest()) {
        inst.setPrevValue(nullptr);
        inst.phiPart = nullptr;
      }
      const bool virtualValue = IsVirtualValue(inst);
      if (virtualValue) {
        inst.dest.number = inst.id();
        if (inst.visitMark != needed_) inst.remove();
      }
      if (!virtualValue || inst.isLive()) kept.push_back(&inst);
    });
    program_ = std::move(kept);
  }

  ValueGroup& groupOf(IRInst* value) {
    const auto id = static_cast<size_t>(value->id());
    if (id >= groupOf_.size()) groupOf_.resize(std::max<size_t>(id + 1, static_cast<size_t>(graph_.instIdLimit())));
    ValueGroup*& group = groupOf_[id];
    if (!group) group = groups_.emplace_back(new ValueGroup{{value}, value->writtenChannels()}).get();
    return *group;
  }

  void merge(ValueGroup& into, ValueGroup& from) {
    for (IRInst* member : from.members) groupOf_[static_cast<size_t>(member->id())] = &into;
    into.members.insert(into.members.end(), from.members.begin(), from.members.end());
    into.written |= from.written;
    from = {};
  }

  /// A producer's group joins as a whole if it takes no channel that the read or the others need; otherwise a copy
  /// of the producer does. Sources of one instruction that read the same value read one register: an operation that
  /// takes a register in several of its sources must find it in each.
  void gather(MixedRead& read) {
    if (const MixedRead* earlier = sameReadOfReader(read)) {
      read.member = earlier->member;
      return;
    }
    const ChannelSet wanted = read.reader->source(read.source).swizzle.components();
    ValueGroup* gathered = nullptr;
    for (int c : wanted) {
      IRInst* producer = read.producers[c];
      if (gathered && gathered->written.has(c)) continue;
      if (!IsVirtualValue(*producer) || !canJoin(groupOf(producer), gathered, read, wanted)) {
        producer = NewChannelCopy(graph_, producer, c, c);
        producer->flags.set(InstFlag::GatherCopy);
        read.reader->block()->insertBefore(read.reader, producer);
        program_.push_back(producer);
      }
      if (gathered) {
        merge(*gathered, groupOf(producer));
      } else {
        gathered = &groupOf(producer);
      }
      read.member = producer;
    }
  }

  /// The first earlier read of the same reader that reads the same producers the same way, once served. An
  /// instruction's mixed reads were recorded one after the other, so only its own run is searched, and a long
  /// program does not compare every read with all those before it.
  const MixedRead* sameReadOfReader(const MixedRead& read) const {
    const auto at = static_cast<size_t>(&read - mixedReads_.data());
    size_t first = at;
    while (first > 0 && mixedReads_[first - 1].reader == read.reader) --first;
    for (size_t i = first; i < at; ++i) {
      const MixedRead& earlier = mixedReads_[i];
      if (earlier.member && earlier.producers == read.producers &&
          earlier.reader->source(earlier.source).swizzle == read.reader->source(read.source).swizzle)
        return &earlier;
    }
    return nullptr;
  }

  bool canJoin(const ValueGroup& group, const ValueGroup* gathered, const MixedRead& read, ChannelSet wanted) {
    if (gathered && gathered->written.meets(group.written)) return false;
    for (int c : group.written& wanted) {
      if (std::find(group.members.begin(), group.members.end(), read.producers[c]) == group.members.end()) return false;
    }
    return true;
  }

  void chainGroups() {
    for (const auto& group : groups_) {
      IRInst* previous = nullptr;
      for (IRInst* member : group->members) {
        member->dest.number = group->members.front()->id();
        member->flags.set(InstFlag::Global);
        if (member->isPhi()) {
          member->phiPart = previous;
        } else {
          member->setPrevValue(previous);
        }
        previous = member;
      }
    }
    for (const MixedRead& read : mixedReads_)
      read.reader->setSourceDef(read.source, groupOf(read.member).members.back());
  }

  /// Only sets flags, so the order of the walk does not matter.
  void markGlobalValues() {
    VisitPrefetched(program_, [&](IRInst& inst) {
      if (!HasCode(inst) && !inst.isPhi()) return;
      ForEachRegisterRead(inst, [&](const RegisterRead& read) {
        const bool local = read.producer->block() == inst.block() && !inst.isPhi() && !inst.isBranch();
        if (!local) read.producer->flags.set(InstFlag::Global);
      });
    });
  }

  FlowGraph& graph_;
  /// The instructions in the order of the program, the copies that gathering adds at the end. A walk over them
  /// finds the next record at once, where one along the blocks' lists must wait for each record to find the next.
  std::vector<IRInst*> program_;
  uint32_t needed_ = 0;
  std::vector<IRInst*> work_;
  std::vector<MixedRead> mixedReads_;
  std::vector<std::unique_ptr<ValueGroup>> groups_;
  /// By instruction id.
  std::vector<ValueGroup*> groupOf_;
};

}  // namespace

void BuildValueGroups(FlowGraph& graph) { ValueGrouper(graph).run(); }

}  // namespace vek::sc
