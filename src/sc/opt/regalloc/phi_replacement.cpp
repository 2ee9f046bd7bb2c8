#include <algorithm>
#include <optional>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/target_compiler.h"
#include "sc/targets/target_info.h"

namespace vek::sc {
namespace {

struct Location {
  int reg;
  int channel;

  bool operator==(const Location&) const = default;
};

Location WrittenBy(const IRInst& copy) { return {RegisterKey(copy), copy.writtenChannels().first()}; }

std::optional<Location> ReadBy(const IRInst& copy) {
  const IRInst& def = *copy.sourceDef(1);
  if (!def.hasUnpinnedRegDest()) return std::nullopt;
  return Location{RegisterKey(def), copy.source(1).swizzle.firstComponent()};
}

/// The copies of one edge all happen at once. They are put in an order in which none overwrites what a later one
/// reads, with one temporary for each cycle, and packed into as few groups as that order allows.
class ParallelCopy {
 public:
  explicit ParallelCopy(IRBlock& block) : block_(block), machine_(block.graph().target().targetInfo()) {}

  void add(const IRInst& phi, int source) {
    const int channel = phi.writtenChannels().first();
    const IROperand& value = phi.source(source);
    if (!value.def() || value.swizzle[channel] == Swizzle::kUnused) return;
    IRInst* copy = NewChannelCopy(block_.graph(), value, value.swizzle[channel], channel);
    copy->dest.number = phi.dest.number;
    copy->flags.set(InstFlag::PhiCopy);
    copy->flags.set(InstFlag::FixedRegister, phi.has(InstFlag::FixedRegister));
    if (ReadBy(*copy) != WrittenBy(*copy)) pending_.push_back(copy);
  }

  /// Returns how many temporaries it took.
  int emit() {
    int temporaries = 0;
    machine_.resetGroup();
    while (!pending_.empty()) {
      const auto ready =
          std::find_if(pending_.begin(), pending_.end(), [&](IRInst* copy) { return !isStillRead(*copy); });
      if (ready == pending_.end()) {
        saveSourceOf(*pending_.back());
        ++temporaries;
      } else {
        place(**ready);
        pending_.erase(ready);
      }
    }
    return temporaries;
  }

 private:
  bool isStillRead(const IRInst& copy) const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](IRInst* other) { return ReadBy(*other) == WrittenBy(copy); });
  }

  void saveSourceOf(const IRInst& copy) {
    const Location saved = *ReadBy(copy);
    IRInst* temporary = NewChannelCopy(block_.graph(), copy.source(1), saved.channel, saved.channel);
    place(*temporary);
    for (IRInst* other : pending_) {
      if (ReadBy(*other) == saved) other->setSourceDef(1, temporary);
    }
  }

  void place(IRInst& copy) {
    const bool readsGroup = std::find(group_.begin(), group_.end(), copy.sourceDef(1)) != group_.end();
    if (readsGroup || !machine_.canAddToGroup(copy)) {
      machine_.closeGroup();
      group_.clear();
    }
    machine_.addToGroup(copy);
    block_.insertBefore(EndOfCode(block_), &copy);
    if (!group_.empty()) group_.back()->flags.set(InstFlag::GroupContinues);
    group_.push_back(&copy);
  }

  IRBlock& block_;
  TargetInfo& machine_;
  std::vector<IRInst*> pending_;
  IssueGroup group_;
};

/// A jump holds no code. Neither does the way out of a loop whose count has run out, which the lanes that broke
/// out take as well: its copies go wherever the loop's header is entered from.
std::vector<IRBlock*> BlocksForCopies(IRBlock& join, IRBlock& from) {
  if (from.isJump()) return {from.predecessors.begin(), from.predecessors.end()};
  auto* postFooter = join.as<PostLoopFooterBlock>();
  if (!postFooter) return {&from};
  const LoopHeaderBlock& header = *postFooter->header;
  if (header.form == LoopForm::While) return {};
  return {header.predecessors.begin(), header.predecessors.end()};
}

int ReplacePhisOf(IRBlock& join) {
  int temporaries = 0;
  for (int source = 1; source <= join.numPredecessors(); ++source) {
    for (IRBlock* block : BlocksForCopies(join, *join.predecessor(source - 1))) {
      ParallelCopy copies(*block);
      for (IRInst* phi : join.phis()) {
        const bool hasValue = phi->hasUnpinnedRegDest() && !phi->writtenChannels().empty();
        if (hasValue && source <= phi->lastSource()) copies.add(*phi, source);
      }
      temporaries += copies.emit();
    }
  }
  return temporaries;
}

}  // namespace

void ReplacePhis(FlowGraph& graph) {
  int temporaries = 0;
  for (IRBlock* block : graph.blocks()) {
    if (!block->phis().empty()) temporaries += ReplacePhisOf(*block);
  }
  if (temporaries > 0) graph.context().debugPrint("SSA : Phi Replace -> %d added temps to break cycles\n", temporaries);
  graph.form = GraphForm::Copies;
}

}  // namespace vek::sc
