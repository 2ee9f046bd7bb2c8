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
    bindUnsuppliedSources();
    dropChainsAndDeadValues();
    keepPreviousValuesOfMoves();
    for (MixedRead& read : mixedReads_) gather(read);
    chainGroups();
    markGlobalValues();
  }

 private:
  /// Marks what the program's effects need and binds the sources that they read. A depth-first search from the
  /// effects would find each definition only once its reader's record had come from memory, one wait after another
  /// in a long program; the walk goes through the program from its end instead, where the records can be asked for
  /// ahead and readers come before what they read. What the walk has passed by the time it is needed (a value that a
  /// loop takes round) is bound at once. Only the order in which sources are bound anew and mixed reads are listed
  /// depends on the order of the walk; those follow the depth-first search from the effects.
  void bindNeededSources() {
    needed_ = graph_.newWalkEpoch();
    placeOf_.assign(static_cast<size_t>(graph_.instIdLimit()), kNoPlace);
    for (IRBlock* block : graph_.blocks()) {
      ListRunAhead ahead(*block);
      for (IRInst* inst : block->instructions()) {
        ahead.step();
        const auto place = static_cast<uint32_t>(program_.size());
        placeOf_[static_cast<size_t>(inst->id())] = place;
        program_.push_back(inst);
        const bool hasEffect = inst->has(InstFlag::Root | InstFlag::Keep | InstFlag::SideEffect);
        if (hasEffect || (!IsVirtualValue(*inst) && !IsFoldedOperand(*inst))) {
          inst->visitMark = needed_;
          roots_.push_back(place);
        }
      }
    }
    nodes_ = program_;
    needs_.resize(nodes_.size());
    VisitPrefetched<true>(program_, [&](IRInst& inst, size_t place) {
      walkAt_ = static_cast<uint32_t>(place);
      if (inst.visitMark != needed_) return;
      bindSources(inst, walkAt_);
      while (!passed_.empty()) {
        const uint32_t node = passed_.back();
        passed_.pop_back();
        bindSources(*nodes_[node], node);
      }
    });
    putInSearchOrder();
  }

  void bindSources(IRInst& inst, uint32_t node) {
    node_ = node;
    needs_[node].first = static_cast<uint32_t>(edges_.size());
    for (int i = 1; i <= inst.lastReadSource(); ++i) {
      IRInst* def = inst.sourceDef(i);
      if (!def) continue;
      if (i <= inst.numSources() && (def->hasUnpinnedRegDest() || def->is(Category::Undefined))) {
        bindSource(inst, i);
      } else {
        need(def);
      }
    }
    if (inst.readsPrevValueWhereWritten()) {
      need(inst.prevValue());
      conditionalMoves_.push_back({&inst, inst.prevValue()});
    }
    needs_[node].last = static_cast<uint32_t>(edges_.size());
  }

  void need(IRInst* inst) {
    uint32_t& place = placeOf_[static_cast<size_t>(inst->id())];
    if (place == kNoPlace) {
      place = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back(inst);
      needs_.emplace_back();
    }
    edges_.push_back(place);
    if (std::exchange(inst->visitMark, needed_) == needed_) return;
    if (place >= walkAt_) passed_.push_back(place);
  }

  /// Rebinds the sources and orders the mixed reads as the depth-first search would have found them, which only
  /// matters where more than one instruction has some.
  void putInSearchOrder() {
    const auto spread = [](const std::vector<uint32_t>& nodes) {
      return std::any_of(nodes.begin(), nodes.end(), [&](uint32_t node) { return node != nodes.front(); });
    };
    if (spread(rebindNodes_) || spread(mixedNodes_)) {
      const std::vector<uint32_t> rank = searchRanks();
      const auto byRank = [&](auto& items, const std::vector<uint32_t>& nodes) {
        std::vector<size_t> order(items.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return rank[nodes[a]] < rank[nodes[b]]; });
        std::decay_t<decltype(items)> sorted;
        sorted.reserve(items.size());
        for (size_t i : order) sorted.push_back(items[i]);
        items = std::move(sorted);
      };
      byRank(rebinds_, rebindNodes_);
      byRank(mixedReads_, mixedNodes_);
    }
    for (const Rebinding& rebinding : rebinds_) rebinding.reader->setSourceDef(rebinding.source, rebinding.producer);
  }

  /// By node, its place in the order in which a depth-first search from the effects takes the needed instructions.
  std::vector<uint32_t> searchRanks() const {
    std::vector<uint32_t> rank(nodes_.size(), kNoPlace);
    std::vector<bool> seen(nodes_.size());
    std::vector<uint32_t> stack = roots_;
    for (uint32_t root : roots_) seen[root] = true;
    uint32_t next = 0;
    while (!stack.empty()) {
      const uint32_t node = stack.back();
      stack.pop_back();
      rank[node] = next++;
      for (uint32_t edge = needs_[node].first; edge < needs_[node].last; ++edge) {
        const uint32_t def = edges_[edge];
        if (!seen[def]) {
          seen[def] = true;
          stack.push_back(def);
        }
      }
    }
    return rank;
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
      mixedNodes_.push_back(node_);
    } else if (first && (first != inst.sourceDef(i) || inst.source(i).reg())) {
      // Binding a source again to the value that it reads would only take its entry out of the users and put it
      // back.
      rebinds_.push_back({&inst, i, first});
      rebindNodes_.push_back(node_);
    } else if (!first && IsVirtualValue(*inst.sourceDef(i))) {
      // It reads no channel that a definition writes. Constants that it selects are selected in the register of the
      // value that it names, which has to stay for them.
      if (swizzle == Swizzle::unused()) {
        unsupplied_.push_back({&inst, i});
      } else {
        need(inst.sourceDef(i));
      }
    }
  }

  /// A source that reads channels of which the value that it names, and the chain behind it, writes none, or reads
  /// nothing at all, reads nothing of that value. Where nothing else needs the value, it is about to be dropped, so
  /// the source names an undefined value instead.
  void bindUnsuppliedSources() {
    IRInst* undefined = nullptr;
    for (const auto& [reader, i] : unsupplied_) {
      if (reader->sourceDef(i)->visitMark == needed_) continue;
      if (!undefined) undefined = NewUndefinedValue(graph_);
      reader->setSourceDef(i, undefined);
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
        inst.setPhiPart(nullptr);
      }
      if (IsVirtualValue(inst)) inst.dest.number = inst.id();
      // All else is needed from the start but the folded operands, which go with the values that they read.
      if (inst.visitMark != needed_) inst.remove();
      if (inst.isLive()) kept.push_back(&inst);
    });
    program_ = std::move(kept);
  }

  /// A conditional move writes the register of its previous value again, in place: the two make one group, the
  /// move behind the value, so that the move's readers find it and no other member comes between them.
  void keepPreviousValuesOfMoves() {
    for (const ConditionalMove& move : conditionalMoves_) {
      VEK_ASSERT(IsVirtualValue(*move.previous) && move.previous->block() == move.move->block());
      ValueGroup& into = groupOf(move.previous);
      ValueGroup& from = groupOf(move.move);
      if (&into != &from) merge(into, from);
    }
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
          member->setPhiPart(previous);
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

  // The walk that binds the needed sources. A node is an instruction's place in `program_`, or past its end for an
  // instruction out of the blocks' lists.
  static constexpr uint32_t kNoPlace = ~0u;
  struct Needs {
    uint32_t first = 0, last = 0;  ///< In `edges_`.
  };
  struct Rebinding {
    IRInst* reader;
    int source;
    IRInst* producer;
  };
  /// By instruction id.
  std::vector<uint32_t> placeOf_;
  std::vector<IRInst*> nodes_;
  /// The effects, in the order of the program.
  std::vector<uint32_t> roots_;
  /// For each node, the nodes that it needs, in the order in which it asks for them.
  std::vector<Needs> needs_;
  std::vector<uint32_t> edges_;
  /// Needed after the walk had passed them.
  std::vector<uint32_t> passed_;
  uint32_t walkAt_ = 0;
  /// The node whose sources are being bound.
  uint32_t node_ = 0;
  struct ConditionalMove {
    IRInst* move;
    IRInst* previous;
  };
  std::vector<ConditionalMove> conditionalMoves_;
  std::vector<Rebinding> rebinds_;
  std::vector<uint32_t> rebindNodes_;
  /// The sources that read channels, none of which a definition writes, by reader and source.
  std::vector<std::pair<IRInst*, int>> unsupplied_;
  /// The node of each mixed read.
  std::vector<uint32_t> mixedNodes_;
  std::vector<MixedRead> mixedReads_;
  std::vector<std::unique_ptr<ValueGroup>> groups_;
  /// By instruction id.
  std::vector<ValueGroup*> groupOf_;
};

}  // namespace

void BuildValueGroups(FlowGraph& graph) { ValueGrouper(graph).run(); }

}  // namespace vek::sc
