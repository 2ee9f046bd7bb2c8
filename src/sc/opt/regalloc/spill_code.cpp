#include "sc/opt/regalloc/spill_code.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/regalloc/register_allocator.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

bool IsFree(const std::array<const IRInst*, kChannels>& slot) {
  return std::all_of(slot.begin(), slot.end(), [](const IRInst* occupant) { return !occupant; });
}

/// The writers of one range in one group, first to last along their previous values. A group lists its members in
/// any order, and a reader names the last writer of the chain, whose previous values lead to the other channels.
std::vector<IRInst*> InChainOrder(std::vector<IRInst*> writers) {
  std::vector<IRInst*> ordered;
  while (!writers.empty()) {
    auto first = std::find_if(writers.begin(), writers.end(), [&](const IRInst* writer) {
      return std::find(writers.begin(), writers.end(), writer->prevValue()) == writers.end();
    });
    if (first == writers.end()) first = writers.begin();
    ordered.push_back(*first);
    writers.erase(first);
  }
  return ordered;
}

}  // namespace

void MarkRecomputable(IRInst& inst) {
  // A source's file is its definition's: the sources are looked at only where they can still decide.
  bool constant = inst.isAluOp() && inst.hasUnpinnedRegDest() && inst.writtenChannels().count() == 1;
  for (int i = 1; constant && i <= inst.numSources(); ++i) {
    constant = RegFileIsCached(inst.source(i).file()) && inst.sourceIndexing(i) == Indexing::None;
  }
  inst.flags.set(InstFlag::Recomputable, constant);
}

class Spiller::Round {
 public:
  Round(Spiller& spiller, RegisterAllocator& allocator)
      : spiller_(spiller), graph_(spiller.graph_), allocator_(allocator) {}

  /// The reads go first, while the definitions still have the numbers by which the allocator knows them.
  void run() {
    for (IRBlock* block : graph_.blocks()) {
      for (IssueGroup& group : IssueGroupsOf(*block)) {
        takeDefinitions(group, static_cast<int>(groups_.size()));
        if (!group.empty()) groups_.push_back(std::move(group));
      }
    }
    for (size_t g = 0; g < groups_.size(); ++g) {
      for (const IRInst* inst : groups_[g]) groupOf_[inst] = static_cast<int>(g);
    }
    for (size_t g = 0; g < groups_.size(); ++g) reload(static_cast<int>(g));
    for (const IssueGroup& group : groups_) store(group);
    spiller_.sizeMemory();
    // A definition that a group reads in place stays, and its range is short enough now.
    for (auto& [range, spilled] : spilled_) {
      for (IRInst* def : spilled.recomputable ? spilled.definitions : std::array<IRInst*, kChannels>{}) {
        if (def && spilled.readInPlace) def->flags.set(InstFlag::NeverSpill);
        if (def && !spilled.readInPlace) def->remove();
      }
    }
  }

 private:
  struct SpilledRange {
    std::array<IRInst*, kChannels> definitions{};
    bool recomputable = true;
    int slot = -1;
    /// With the group that each of them stands in front of.
    std::vector<std::pair<IRInst*, const IRInst*>> loads;
    /// The group of its writers, while they are all in one.
    int group = -1;
    bool inOneGroup = true;
    bool readInPlace = false;
  };

  int spilledRangeOf(const IRInst& def) {
    const int range = allocator_.rangeOf(def);
    return allocator_.isSpilled(range) ? range : -1;
  }

  /// A move within one range has nothing left to do.
  void takeDefinitions(IssueGroup& group, int index) {
    std::erase_if(group, [&](IRInst* inst) {
      const int range = spilledRangeOf(*inst);
      if (range < 0) return false;
      if (inst->isMove() && inst->isUnmodified() && spilledRangeOf(*inst->sourceDef(1)) == range) {
        inst->remove();
        return true;
      }
      SpilledRange& spilled = spilled_[range];
      spilled.inOneGroup &= spilled.group < 0 || spilled.group == index;
      spilled.group = index;
      // A channel with two writers, as the arms of an if or the way into a loop and round it have once their phis
      // are copies, holds whichever of them ran last: repeating one of them at a reader would lose the other's value.
      for (int c : inst->writtenChannels()) {
        spilled.recomputable &= inst->has(InstFlag::Recomputable) && !spilled.definitions[c];
        spilled.definitions[c] = inst;
      }
      return false;
    });
  }

  IROperand slotOf(SpilledRange& range) {
    if (range.slot < 0) {
      Occupants occupants;
      std::copy(range.definitions.begin(), range.definitions.end(), occupants.begin());
      range.slot = spiller_.takeSlot(occupants);
    }
    return spiller_.slotOperand(range.slot);
  }

  /// Each reader gets index operands of its own, since their registers change for this group alone.
  void unshareFoldedOperands(IRInst& inst) {
    for (int i = 1; i <= inst.lastReadSource(); ++i) {
      IRInst* def = inst.sourceDef(i);
      if (!def || !IsFoldedOperand(*def) || def->hasSingleUse()) continue;
      IRInst* own = def->clone();
      def->block()->insertBefore(def, own);
      inst.setSourceDef(i, own);
    }
  }

  /// A value that one of the two groups just before the reader's wrote is still in its register, so long as the reader
  /// names a writer of that group: the writers of a range in each group get a register of their own.
  bool readsInPlace(const std::vector<RegisterRead>& reads, int reader) const {
    return std::all_of(reads.begin(), reads.end(), [&](const RegisterRead& read) {
      const auto producer = groupOf_.find(read.producer);
      const auto def = groupOf_.find(read.reader->sourceDef(read.source));
      if (producer == groupOf_.end() || def == groupOf_.end() || producer->second != def->second) return false;
      const int distance = reader - producer->second;
      return distance >= 1 && distance <= 2 &&
             groups_[producer->second].front()->block() == groups_[reader].front()->block();
    });
  }

  void reload(int index) {
    const IssueGroup& group = groups_[index];
    std::map<int, std::vector<RegisterRead>> readsByRange;
    for (IRInst* inst : group) {
      unshareFoldedOperands(*inst);
      ForEachRegisterRead(*inst, [&](const RegisterRead& read) {
        if (const int range = spilledRangeOf(*read.producer); range >= 0) readsByRange[range].push_back(read);
      });
    }
    for (const auto& [range, reads] : readsByRange) {
      SpilledRange& spilled = spilled_[range];
      if (readsInPlace(reads, index)) {
        spilled.readInPlace = true;
        continue;
      }
      const std::vector<RegisterRead> rest = spilled.recomputable ? readConstantsDirectly(reads) : reads;
      if (rest.empty()) continue;
      ChannelSet channels;
      for (const RegisterRead& read : rest) channels.add(read.channel);
      IRInst* value =
          spilled.recomputable ? recompute(spilled, channels, *group.front()) : load(spilled, channels, *group.front());
      for (const RegisterRead& read : rest) read.reader->setSourceDef(read.source, value ? value : undefined());
    }
  }

  /// A source that reads nothing but the one channel that a move of a constant writes reads the constant instead, where
  /// the target allows it. The reads that are left need the value in a register.
  std::vector<RegisterRead> readConstantsDirectly(const std::vector<RegisterRead>& reads) {
    std::vector<RegisterRead> rest;
    std::map<std::pair<const IRInst*, int>, bool> direct;
    for (const RegisterRead& read : reads) {
      const auto [decided, first] = direct.try_emplace({read.reader, read.source}, false);
      if (first && readsConstantMove(read) &&
          graph_.target().mayReadConstantDirectly(*read.reader, read.source, *read.producer)) {
        read.reader->setSource(read.source, ReadThroughMove(read.reader->source(read.source), *read.producer));
        decided->second = true;
      }
      if (!decided->second) rest.push_back(read);
    }
    return rest;
  }

  static bool readsConstantMove(const RegisterRead& read) {
    const IRInst& move = *read.producer;
    const IROperand& constant = move.source(1);
    const bool plain = move.isMove() && move.has(InstFlag::Recomputable) && !move.hasResultModifier() &&
                       move.dest.mask.computed().has(read.channel) && !constant.hasModifier();
    return plain && RegFileIsCached(constant.file()) &&
           read.reader->source(read.source).swizzle.components() == ChannelSet::only(read.channel);
  }

  IRInst* undefined() {
    IRInst* inst = graph_.newValue(Op::IR_UNDEFINED, {});
    graph_.entry()->placeDeclaration(inst);
    return inst;
  }

  IRInst* load(SpilledRange& range, ChannelSet channels, IRInst& before) {
    const IROperand slot = slotOf(range);
    // Some classes read all of an element.
    const bool whole = !graph_.target().traits().spillsByChannel;
    IRInst* load = graph_.newValue(Op::LOAD, {spiller_.memory_, slot}, whole ? ChannelSet::all() : channels);
    load->flags.set(InstFlag::NeverSpill | InstFlag::SpillAccess);
    before.block()->insertBefore(&before, load);
    range.loads.emplace_back(load, &before);
    slotLoads_[{range.slot, &before}] = load;
    return load;
  }

  IRInst* recompute(const SpilledRange& range, ChannelSet channels, IRInst& before) {
    IRInst* last = nullptr;
    for (int c : channels) {
      if (!range.definitions[c]) continue;
      IRInst* copy = range.definitions[c]->clone();
      copy->flags.clear(InstFlag::GroupContinues | InstFlag::ClauseStart);
      copy->flags.set(InstFlag::ScalarSlot, copy->has(InstFlag::ScalarSlot) && copy->isScalarOp());
      copy->flags.set(InstFlag::NeverSpill);
      copy->setPrevValue(last);
      if (last) copy->dest.number = last->dest.number;
      before.block()->insertBefore(&before, copy);
      last = copy;
    }
    return last;
  }

  /// The members that write one range keep sharing a register, and one store serves them.
  void store(const IssueGroup& group) {
    std::map<int, std::vector<IRInst*>> writersByRange;
    for (IRInst* inst : group) {
      const int range = spilledRangeOf(*inst);
      if (range >= 0 && !spilled_[range].recomputable) writersByRange[range].push_back(inst);
    }
    for (const auto& [range, writers] : writersByRange) {
      const int reg = graph_.newVirtualRegister();
      IRInst* value = nullptr;
      ChannelSet channels;
      for (IRInst* writer : InChainOrder(writers)) {
        writer->dest.number = reg;
        writer->flags.set(InstFlag::NeverSpill);
        writer->setPrevValue(std::exchange(value, writer));
        channels |= writer->writtenChannels();
      }
      SpilledRange& spilled = spilled_[range];
      if (spilled.slot < 0) continue;
      // A range that other groups write keeps its slot, which their stores name.
      const bool packable = graph_.isOptionEnabled(Option::PackSpills) && spilled.inOneGroup;
      if (!packable) {
        insertAfter(*group.back(), newStore(value, channels, spilled.slot));
      } else if (!packIntoStore(spilled, *value, channels, *group.back())) {
        IRInst* copy = newStoreCopy(*value, channels);
        insertAfter(*group.back(), copy);
        IRInst* store = newStore(copy, channels, spilled.slot);
        insertAfter(*copy, store);
        storeSlots_[store] = spilled.slot;
      }
    }
  }

  IRInst* newStore(IRInst* value, ChannelSet channels, int slot) {
    IRInst* store = graph_.newInst(Op::STORE);
    store->setDest(RegFile::Scratch, spiller_.memory_->dest.number, channels);
    store->setSource(1, {value, Swizzle::inPlace(channels)});
    store->setSource(2, spiller_.slotOperand(slot));
    store->flags.set(InstFlag::SpillAccess);
    return store;
  }

  /// A store of its own reads a copy, to which a value packed in later is a partial write.
  IRInst* newStoreCopy(IRInst& value, ChannelSet channels) {
    IRInst* copy = graph_.newValue(Op::MOV_V, {{&value, Swizzle::inPlace(channels)}}, channels);
    copy->flags.set(InstFlag::NeverSpill);
    storeCopies_.insert(copy);
    return copy;
  }

  static void insertAfter(IRInst& at, IRInst* inst) { at.block()->insertAfter(&at, inst); }

  /// Values that a group defines in different channels can share a slot: the first store behind the group whose slot
  /// has the channels free takes this one's as well.
  bool packIntoStore(SpilledRange& range, IRInst& value, ChannelSet channels, IRInst& groupEnd) {
    for (IRInst* inst = groupEnd.next(); inst && (storeSlots_.contains(inst) || storeCopies_.contains(inst));
         inst = inst->next()) {
      const auto store = storeSlots_.find(inst);
      if (store == storeSlots_.end()) continue;
      const int slot = store->second;
      IRInst& packed = *inst;
      const ChannelSet stored = packed.source(1).swizzle.positions();
      if (stored.meets(channels) || !spiller_.channelsFree(slot, channels)) continue;

      IRInst* part = graph_.newValue(Op::MOV_V, {{&value, Swizzle::inPlace(channels)}}, channels);
      part->dest.number = packed.sourceDef(1)->dest.number;
      part->setPrevValue(packed.sourceDef(1));
      part->flags.set(InstFlag::NeverSpill);
      packed.block()->insertBefore(&packed, part);
      storeCopies_.insert(part);
      packed.setSource(1, {part, Swizzle::inPlace(stored | channels)});
      packed.dest.mask = WriteMask(stored | channels);

      spiller_.moveSlot(range.slot, slot);
      for (const auto& [load, before] : range.loads) moveLoad(*load, range.slot, slot, *before);
      range.slot = slot;
      return true;
    }
    return false;
  }

  /// One load in front of a group serves every value of a slot that the group reads.
  void moveLoad(IRInst& load, int from, int slot, const IRInst& before) {
    slotLoads_.erase({from, &before});
    const auto [shared, moved] = slotLoads_.try_emplace({slot, &before}, &load);
    if (moved) return load.setSource(2, spiller_.slotOperand(slot));
    IRInst& kept = *shared->second;
    kept.dest.mask = WriteMask(kept.writtenChannels() | load.writtenChannels());
    load.replaceUsesWith(&kept);
    load.remove();
  }

  Spiller& spiller_;
  FlowGraph& graph_;
  RegisterAllocator& allocator_;
  std::map<int, SpilledRange> spilled_;
  std::vector<IssueGroup> groups_;
  std::unordered_map<const IRInst*, int> groupOf_;
  /// The loads of each slot, by the group that they stand in front of.
  std::map<std::pair<int, const IRInst*>, IRInst*> slotLoads_;
  /// The stores of this round that others may join, with their slots, and the moves that they read.
  std::map<const IRInst*, int> storeSlots_;
  std::set<const IRInst*> storeCopies_;
};

void Spiller::insertSpillCode(RegisterAllocator& allocator) { Round(*this, allocator).run(); }

int Spiller::takeSlot(const Occupants& occupants) {
  if (!memory_) {
    // Behind all the program's own arrays, so that growing it moves none of them.
    const int array = graph_.tempArrays.count();
    graph_.tempArrays.use(array);
    memory_ = graph_.makeTempArrayInit(array);
  }
  const auto free = std::find_if(slots_.begin(), slots_.end(), IsFree);
  const auto slot = free - slots_.begin();
  if (free == slots_.end()) slots_.emplace_back();
  slots_[slot] = occupants;
  // A value whose writers are unknown holds the whole slot.
  if (IsFree(occupants)) slots_[slot].fill(memory_);
  return static_cast<int>(slot);
}

void Spiller::moveSlot(int from, int to) {
  for (int c = 0; c < kChannels; ++c) {
    if (const IRInst* occupant = std::exchange(slots_[from][c], nullptr)) slots_[to][c] = occupant;
  }
}

bool Spiller::channelsFree(int slot, ChannelSet channels) const {
  for (int c : channels) {
    if (slots_[slot][c]) return false;
  }
  return true;
}

IROperand Spiller::slotOperand(int slot) const {
  return graph_.literals.operandFor(Splat(Literal::ofInt(slot)), ChannelSet::only(kX));
}

int Spiller::slotAccessedBy(const IRInst& inst) const {
  const bool load = inst.is(Op::LOAD) && inst.sourceDef(1) == memory_;
  const bool store =
      inst.is(Op::STORE) && inst.dest.file == RegFile::Scratch && inst.dest.number == memory_->dest.number;
  if (!load && !store) return -1;
  return SourceLiteral(inst, 2, kX)->asInt();
}

namespace {

/// The loads and stores of the spilled values in one block, in order, with the slot that each names.
struct SlotAccess {
  IRInst* inst;
  int slot;
  bool isStore;
};

/// Which channels of each slot hold a value that a later load may still read: one mask of channels for each slot.
using SlotLiveness = std::vector<uint8_t>;

/// A slot that two values share must not be written while the other's value is still to be read. Liveness is
/// looked at per channel, since a store names only the channels of its values, and a load that reads a whole element
/// reads only what some store put there.
class SlotSharing {
 public:
  SlotSharing(FlowGraph& graph, int slots, std::vector<std::vector<SlotAccess>> accesses)
      : graph_(graph), slots_(slots), accesses_(std::move(accesses)), stored_(slots), neighbours_(slots) {
    for (const auto& block : accesses_) {
      for (const SlotAccess& access : block) {
        if (access.isStore) stored_[access.slot] |= access.inst->writtenChannels().bits();
      }
    }
  }

  /// The new number of each slot, lowest first, such that no two slots that interfere share one.
  std::vector<int> assign() {
    findInterference();
    std::vector<int> assigned(slots_, -1);
    std::vector<int> takenBy(slots_, -1);
    for (int slot = 0; slot < slots_; ++slot) {
      for (int neighbour : neighbours_[slot]) {
        if (assigned[neighbour] >= 0) takenBy[assigned[neighbour]] = slot;
      }
      int number = 0;
      while (takenBy[number] == slot) ++number;
      assigned[slot] = number;
    }
    return assigned;
  }

 private:
  void transfer(const std::vector<SlotAccess>& block, SlotLiveness& live, std::vector<int>* liveSlots) {
    for (auto access = block.rbegin(); access != block.rend(); ++access) {
      uint8_t& channels = live[access->slot];
      if (access->isStore) {
        if (liveSlots) interfere(access->slot, live, *liveSlots);
        channels &= ~access->inst->writtenChannels().bits();
      } else {
        const uint8_t read = access->inst->writtenChannels().bits() & stored_[access->slot];
        if (liveSlots && read && !channels) liveSlots->push_back(access->slot);
        channels |= read;
      }
    }
  }

  void interfere(int slot, const SlotLiveness& live, std::vector<int>& liveSlots) {
    std::erase_if(liveSlots, [&](int other) { return !live[other]; });
    for (int other : liveSlots) {
      if (other == slot) continue;
      neighbours_[slot].push_back(other);
      neighbours_[other].push_back(slot);
    }
  }

  SlotLiveness liveOut(const IRBlock& block, const std::vector<SlotLiveness>& liveIn) const {
    SlotLiveness live(slots_);
    for (const IRBlock* next : block.successors) {
      for (int slot = 0; slot < slots_; ++slot) live[slot] |= liveIn[next->id()][slot];
    }
    return live;
  }

  void findInterference() {
    std::vector<const IRBlock*> blocks;
    for (const IRBlock* block : graph_.blocks()) blocks.push_back(block);
    std::vector<SlotLiveness> liveIn(graph_.blockIdLimit(), SlotLiveness(slots_));
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t b = blocks.size(); b-- > 0;) {
        SlotLiveness live = liveOut(*blocks[b], liveIn);
        transfer(accesses_[b], live, nullptr);
        if (live != liveIn[blocks[b]->id()]) {
          liveIn[blocks[b]->id()] = std::move(live);
          changed = true;
        }
      }
    }
    for (size_t b = 0; b < blocks.size(); ++b) {
      SlotLiveness live = liveOut(*blocks[b], liveIn);
      std::vector<int> liveSlots;
      for (int slot = 0; slot < slots_; ++slot) {
        if (live[slot]) liveSlots.push_back(slot);
      }
      transfer(accesses_[b], live, &liveSlots);
    }
  }

  FlowGraph& graph_;
  int slots_;
  std::vector<std::vector<SlotAccess>> accesses_;
  /// The channels that some store writes, for each slot.
  SlotLiveness stored_;
  std::vector<std::vector<int>> neighbours_;
};

}  // namespace

void Spiller::shareSlotsBeyond(int elements) {
  if (!memory_ || graph_.tempArrays.totalSize() <= elements) return;
  std::vector<std::vector<SlotAccess>> accesses;
  for (IRBlock* block : graph_.blocks()) {
    auto& own = accesses.emplace_back();
    for (IRInst* inst : block->instructions()) {
      if (const int slot = slotAccessedBy(*inst); slot >= 0) own.push_back({inst, slot, inst->is(Op::STORE)});
    }
  }
  const std::vector<int> assigned = SlotSharing(graph_, static_cast<int>(slots_.size()), accesses).assign();
  for (const auto& block : accesses) {
    for (const SlotAccess& access : block) access.inst->setSource(2, slotOperand(assigned[access.slot]));
  }
  const int used = assigned.empty() ? 0 : *std::max_element(assigned.begin(), assigned.end()) + 1;
  graph_.tempArrays.setSize(memory_->dest.number, used);
}

/// Up to the last slot in use: whatever reads or writes a slot keeps it taken.
void Spiller::sizeMemory() {
  if (!memory_) return;
  const auto used = std::find_if_not(slots_.rbegin(), slots_.rend(), IsFree);
  graph_.tempArrays.setSize(memory_->dest.number, static_cast<int>(slots_.rend() - used));
}

}  // namespace vek::sc
