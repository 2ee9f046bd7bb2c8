#include "sc/opt/regalloc/spill_code.h"

#include <map>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/opt/regalloc/register_allocator.h"

namespace vek::sc {

void MarkRecomputableValues(FlowGraph& graph) {
  graph.forEachInstruction([](IRInst* inst) {
    bool constant = inst->isAluOp() && inst->hasUnpinnedRegDest() && inst->writtenChannels().count() == 1;
    for (int i = 1; i <= inst->numSources(); ++i) {
      constant &= RegFileIsCached(inst->source(i).file()) && inst->sourceIndexing(i) == Indexing::None;
    }
    inst->flags.set(InstFlag::Recomputable, constant);
  });
}

class Spiller::Round {
 public:
  Round(Spiller& spiller, RegisterAllocator& allocator)
      : spiller_(spiller), graph_(spiller.graph_), allocator_(allocator) {}

  /// The reads go first, while the definitions still have the numbers by which the allocator knows them.
  void run() {
    std::vector<IssueGroup> groups;
    for (IRBlock* block : graph_.blocks()) {
      for (IssueGroup& group : IssueGroupsOf(*block)) {
        takeDefinitions(group);
        if (!group.empty()) groups.push_back(std::move(group));
      }
    }
    for (const IssueGroup& group : groups) reload(group);
    for (const IssueGroup& group : groups) store(group);
    for (auto& entry : spilled_) {
      if (!entry.second.recomputable) continue;
      for (IRInst* def : entry.second.definitions) {
        if (def) def->remove();
      }
    }
  }

 private:
  struct SpilledRange {
    std::array<IRInst*, kChannels> definitions{};
    bool recomputable = true;
    int slot = -1;
  };

  int spilledRangeOf(const IRInst& def) {
    const int range = allocator_.rangeOf(def);
    return allocator_.isSpilled(range) ? range : -1;
  }

  /// A move within one range has nothing left to do.
  void takeDefinitions(IssueGroup& group) {
    std::erase_if(group, [&](IRInst* inst) {
      const int range = spilledRangeOf(*inst);
      if (range < 0) return false;
      if (inst->isMove() && inst->isUnmodified() && spilledRangeOf(*inst->sourceDef(1)) == range) {
        inst->remove();
        return true;
      }
      SpilledRange& spilled = spilled_[range];
      for (int c : inst->writtenChannels()) {
        spilled.recomputable &= inst->has(InstFlag::Recomputable) && !spilled.definitions[c];
        spilled.definitions[c] = inst;
      }
      return false;
    });
  }

  IROperand slotOf(SpilledRange& range) {
    if (range.slot < 0) range.slot = spiller_.takeSlot();
    return graph_.literals.operandFor(Splat(Literal::ofInt(range.slot)), ChannelSet::only(kX));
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

  void reload(const IssueGroup& group) {
    std::map<int, std::vector<RegisterRead>> readsByRange;
    for (IRInst* inst : group) {
      unshareFoldedOperands(*inst);
      ForEachRegisterRead(*inst, [&](const RegisterRead& read) {
        if (const int range = spilledRangeOf(*read.producer); range >= 0) readsByRange[range].push_back(read);
      });
    }
    for (const auto& [range, reads] : readsByRange) {
      ChannelSet channels;
      for (const RegisterRead& read : reads) channels.add(read.channel);
      SpilledRange& spilled = spilled_[range];
      IRInst* value =
          spilled.recomputable ? recompute(spilled, channels, *group.front()) : load(spilled, channels, *group.front());
      for (const RegisterRead& read : reads) read.reader->setSourceDef(read.source, value ? value : undefined());
    }
  }

  IRInst* undefined() {
    IRInst* inst = graph_.newValue(Op::IR_UNDEFINED, {});
    graph_.entry()->placeDeclaration(inst);
    return inst;
  }

  IRInst* load(SpilledRange& range, ChannelSet channels, IRInst& before) {
    const IROperand slot = slotOf(range);
    IRInst* load = graph_.newValue(Op::LOAD, {spiller_.memory_, slot}, channels);
    load->flags.set(InstFlag::NeverSpill | InstFlag::SpillAccess);
    before.block()->insertBefore(&before, load);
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
      for (IRInst* writer : writers) {
        writer->dest.number = reg;
        writer->flags.set(InstFlag::NeverSpill);
        writer->setPrevValue(std::exchange(value, writer));
        channels |= writer->writtenChannels();
      }
      if (spilled_[range].slot < 0) continue;

      IRInst* store = graph_.newInst(Op::STORE);
      store->setDest(RegFile::Scratch, spiller_.memory_->dest.number, channels);
      store->setSource(1, {value, Swizzle::inPlace(channels)});
      store->setSource(2, slotOf(spilled_[range]));
      store->flags.set(InstFlag::SpillAccess);
      group.back()->block()->insertAfter(group.back(), store);
    }
  }

  Spiller& spiller_;
  FlowGraph& graph_;
  RegisterAllocator& allocator_;
  std::map<int, SpilledRange> spilled_;
};

void Spiller::insertSpillCode(RegisterAllocator& allocator) { Round(*this, allocator).run(); }

int Spiller::takeSlot() {
  if (!memory_) {
    // Behind all the program's own arrays, so that growing it moves none of them.
    const int array = graph_.tempArrays.count();
    graph_.tempArrays.use(array);
    memory_ = graph_.makeTempArrayInit(array);
  }
  graph_.tempArrays.setSize(memory_->dest.number, ++slotCount_);
  return slotCount_ - 1;
}

}  // namespace vek::sc
