#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/normalize.h"
#include "sc/opt/passes.h"
#include "sc/opt/vn/value_numbering.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Values and memory are merged at joins. The other files only pass something from one
/// instruction to the next, or have a single definition.
bool MayNeedPhis(const IRRegister& reg) {
  return RegFileIsVariable(reg.file()) || reg.registerClass() == RegisterClass::Resource ||
         reg.registerClass() == RegisterClass::ThreadId;
}

/// By register id: the blocks that read it before they write it. A register that no block reads so is not global.
std::vector<std::vector<IRBlock*>> FindExposedReads(const FlowGraph& graph) {
  const size_t count = graph.registers.all().size();
  std::vector<std::vector<IRBlock*>> exposedIn(count);
  std::vector<const IRBlock*> definedIn(count);
  graph.forEachInstruction([&](IRInst* inst) {
    for (const IROperand& source : inst->sources()) {
      const int reg = source.reg()->id();
      std::vector<IRBlock*>& blocks = exposedIn[reg];
      if (definedIn[reg] != inst->block() && (blocks.empty() || blocks.back() != inst->block()))
        blocks.push_back(inst->block());
    }
    if (inst->hasDest && inst->destRegister()) definedIn[inst->destRegister()->id()] = inst->block();
  });
  return exposedIn;
}

/// The blocks on whose entry one register at a time holds a value that some path goes on to read. A phi anywhere
/// else would be dead: in deeply nested code, a temporary that one level writes and reads would otherwise be
/// merged at every join on the way out, which makes the phis grow with the square of the nesting.
class LiveEntries {
 public:
  explicit LiveEntries(const FlowGraph& graph) : live_(graph.blockIdLimit(), -1), defines_(graph.blockIdLimit(), -1) {}

  /// Walks back from the reads to the definitions; it costs the blocks over which the register lives.
  void compute(const IRRegister& reg, std::span<IRBlock* const> exposedIn) {
    const int id = reg.id();
    for (const IRInst* def : reg.definitions()) defines_[def->block()->id()] = id;
    work_.clear();
    for (IRBlock* block : exposedIn) {
      if (std::exchange(live_[block->id()], id) != id) work_.push_back(block);
    }
    while (!work_.empty()) {
      const IRBlock* block = work_.back();
      work_.pop_back();
      for (IRBlock* pred : block->predecessors) {
        if (defines_[pred->id()] == id || live_[pred->id()] == id) continue;
        live_[pred->id()] = id;
        work_.push_back(pred);
      }
    }
  }

  /// Of the register last computed.
  bool liveOnEntry(const IRBlock& block, const IRRegister& reg) const { return live_[block.id()] == reg.id(); }

 private:
  std::vector<int> live_, defines_;
  std::vector<const IRBlock*> work_;
};

/// Goes behind `last`, the phi that was placed in the block before it, if there is one.
IRInst* InsertPhi(IRBlock* block, IRRegister* reg, IRInst* last) {
  IRInst* phi = block->graph().newInst(Op::IR_PHI_NODE);
  phi->setDestRegister(reg);
  if (reg->file() == RegFile::Memory) phi->dest.mask = WriteMask::only(kX);
  phi->setSource(block->numPredecessors(), IROperand());
  if (last) {
    block->insertAfter(last, phi);
  } else {
    block->insertAfterPhis(phi);
  }
  return phi;
}

/// Whether a phi in the block, read or not, keeps the values that it merges from being hoisted out of a loop.
bool HoldsLoopPhis(const IRBlock& block) { return block.is(BlockKind::LoopHeader, BlockKind::PostLoopFooter); }

/// A phi on the iterated dominance frontier of each global register's definitions, where the register is live. A
/// register whose frontier meets a loop's header or the block behind a loop keeps a phi on every block of it, so that
/// what leaves the loop stays as it was.
void PlacePhis(FlowGraph& graph) {
  const std::vector<std::vector<IRBlock*>> exposedIn = FindExposedReads(graph);
  LiveEntries live(graph);
  std::vector<const IRRegister*> hasPhi(graph.blockIdLimit()), queued(graph.blockIdLimit());
  // A join of deeply nested code gathers many phis; finding the end of them each time would cost their number.
  std::vector<IRInst*> lastPhi(graph.blockIdLimit());
  std::vector<IRBlock*> work, frontier;
  for (IRRegister* reg : graph.registers.all()) {
    if (exposedIn[reg->id()].empty() || !MayNeedPhis(*reg)) continue;
    const auto enqueue = [&](IRBlock* block) {
      if (std::exchange(queued[block->id()], reg) != reg) work.push_back(block);
    };
    for (const IRInst* def : reg->definitions()) enqueue(def->block());
    frontier.clear();
    while (!work.empty()) {
      const IRBlock* block = work.back();
      work.pop_back();
      for (IRBlock* join : block->dominanceFrontier) {
        if (std::exchange(hasPhi[join->id()], reg) == reg) continue;
        frontier.push_back(join);
        enqueue(join);
      }
    }
    const bool pruned =
        std::none_of(frontier.begin(), frontier.end(), [](const IRBlock* join) { return HoldsLoopPhis(*join); });
    if (pruned) live.compute(*reg, exposedIn[reg->id()]);
    for (IRBlock* join : frontier) {
      if (!pruned || live.liveOnEntry(*join, *reg)) lastPhi[join->id()] = InsertPhi(join, reg, lastPhi[join->id()]);
    }
  }
}

/// A value that a later write to its physical register could destroy.
bool IsOverwritable(const IRInst& def) {
  return def.has(InstFlag::FixedRegister) && !def.isDeclOrConstOp() && !def.is(Category::LoadTemp);
}

/// An operation whose only effect is the value that it writes to a register of its own.
bool IsPlainValue(const IRInst& inst) {
  return inst.isAluOp() && !inst.isPhi() && inst.hasUnpinnedRegDest() &&
         !inst.has(InstFlag::Root | InstFlag::Keep | InstFlag::SideEffect | InstFlag::FixedRegister);
}

/// Lets source i read the constant or the input behind a move.
void FoldMoveSource(IRInst& inst, int i) {
  const IROperand& outer = inst.source(i);
  const IRInst& move = *outer.def();
  if (!move.isMove() || !move.hasUnpinnedRegDest() || move.hasResultModifier() || IsOverwritable(move)) return;
  if (!move.dest.mask.computed().covers(inst.sourceComponentsRead(i))) return;

  const IROperand& inner = move.source(1);
  if (!RegFileIsCached(inner.file()) && !RegFileIsInput(inner.file())) return;
  // The address register may change at any time, the loop counter only between blocks.
  const Indexing indexing = move.sourceIndexing(1);
  if (indexing != Indexing::None && (!IsLoopIndexed(indexing) || move.block() != inst.block())) return;

  IROperand folded = inner.swizzled(outer.swizzle.restricted(inst.sourceChannelUse(i, inst.dest.mask.computed())));
  folded.neg = outer.abs ? outer.neg : outer.neg != inner.neg;
  folded.abs |= outer.abs;
  inst.trySetSource(i, folded);
}

/// Walks the dominator tree with the definition of each register that reaches the current point.
class Renamer {
 public:
  Renamer(FlowGraph& graph, ValueNumbering* numbering)
      : graph_(graph),
        numbering_(numbering),
        current_(graph.registers.all().size()),
        initial_(graph.registers.all().size()) {}

  void run() {
    struct Visit {
      IRBlock* block;
      size_t outerDefinitions;
      int depth;
    };
    std::vector<Visit> pending = {{graph_.entry(), 0, 0}};
    while (!pending.empty()) {
      const Visit visit = pending.back();
      pending.pop_back();
      forgetDefinitionsAfter(visit.outerDefinitions);
      if (numbering_) numbering_->enterBlock(*visit.block, visit.depth);
      block_ = visit.block;
      for (IRInst* inst : visit.block->instructions()) rename(*inst);
      // A known condition leaves the taken arm in place of the if, to be walked as the header's child. The other
      // blocks that the if held and kept follow the arm, at the header's level, which now holds nothing of its own.
      const std::vector<IRBlock*> held(visit.block->dominatorChildren.begin(), visit.block->dominatorChildren.end());
      if (IRBlock* arm = foldKnownIf(*visit.block)) {
        for (auto child = held.rbegin(); child != held.rend(); ++child) {
          if (*child != arm && (*child)->immediateDominator != visit.block)
            pending.push_back({*child, shadowed_.size(), visit.depth});
        }
        pending.push_back({arm, shadowed_.size(), visit.depth});
        continue;
      }
      for (IRBlock* succ : visit.block->successors) feedPhis(visit.block, succ);
      const auto& children = visit.block->dominatorChildren;
      for (auto child = children.rbegin(); child != children.rend(); ++child)
        pending.push_back({*child, shadowed_.size(), visit.depth + 1});
    }
  }

 private:
  void define(const IRRegister& reg, IRInst* def) {
    IRInst* before = std::exchange(current_[reg.id()], def);
    shadowed_.push_back({reg.id(), before});
    if (def->destRegister() != &reg) noteAlias(*def);
    if (before) dropOverwritten(reg, before);
  }

  /// The value now also stands for another register than its own, so that its own being written again leaves it
  /// readable.
  void noteAlias(const IRInst& value) {
    const auto id = static_cast<size_t>(value.id());
    if (id >= aliased_.size()) aliased_.resize(id + 1 + id / 2);
    aliased_[id] = true;
  }
  bool isAliased(const IRInst& value) const {
    const auto id = static_cast<size_t>(value.id());
    return id < aliased_.size() && aliased_[id];
  }

  /// A value of the block in hand that nothing has read is dead once its register is written again, as nothing
  /// behind this point can reach it, and so is the part in front of it that a channel split left, which only it read.
  /// They go at once, while their records are at hand, rather than being walked by every pass up to dead code
  /// removal: a program that overwrites its temporaries, split by channel, leaves a record of each part.
  void dropOverwritten(const IRRegister& reg, IRInst* value) {
    if (!graph_.isOptionEnabled(Option::RemoveDeadCode)) return;
    while (value && value != current_[reg.id()] && value->isLive() && value->block() == block_ &&
           value->destRegister() == &reg && value->hasNoUses() && IsPlainValue(*value) && !isAliased(*value)) {
      IRInst* prev = value->prevValue();
      value->remove();
      value = prev;
    }
  }

  void forgetDefinitionsAfter(size_t count) {
    for (; shadowed_.size() > count; shadowed_.pop_back()) current_[shadowed_.back().first] = shadowed_.back().second;
  }

  IRInst* currentDefinition(IRRegister& reg) {
    if (IRInst* def = current_[reg.id()]) return def;
    IRInst*& initial = initial_[reg.id()];
    if (initial) return initial;
    if (reg.registerClass() == RegisterClass::Constant) return initial = reg.firstDefinition();
    initial = reg.createInitialDefinition();
    if (!initial) initial = graph_.registers.defaultDefinition();
    nameDestination(*initial);
    return initial;
  }

  /// Every definition of a variable becomes a virtual register of its own, unless it is pinned.
  static void nameDestination(IRInst& inst) {
    const IRRegister* reg = inst.destRegister();
    if (!reg || !inst.hasDest || !RegFileIsVariable(reg->file()) || inst.has(InstFlag::Pinned)) return;
    if (inst.is(Category::LoadInterp) && !reg->pinned) return;
    inst.dest.file = RegFile::Temp;
    inst.dest.number = reg->pinned ? reg->physicalNumber : inst.id();
    inst.flags.set(InstFlag::FixedRegister, reg->pinned);
  }

  /// A plain move only gives its source another name.
  bool tryPropagateCopy(IRInst& move) {
    if (!graph_.isOptionEnabled(Option::PropagateCopies) || !move.isPlainMove()) return false;
    if (!move.hasUnpinnedRegDest() || move.has(InstFlag::Keep | InstFlag::FixedRegister)) return false;
    IRInst* value = move.sourceDef(1);
    if (!RegFileIsVariable(value->dest.file) || IsOverwritable(*value)) return false;
    if (propagated_ >= graph_.context().limits().copyPropagations) return false;
    ++propagated_;
    define(*move.destRegister(), value);
    move.remove();
    return true;
  }

  static void flagBlock(const IRInst& inst) {
    Flags<BlockFlag>& flags = inst.block()->flags;
    if (inst.isFetchOrMemoryOp()) flags.set(BlockFlag::HasFetch | BlockFlag::HasMemoryAccess);
    if (inst.dest.file == RegFile::KillResult) flags.set(BlockFlag::HasKill);
    if (inst.dest.file == RegFile::TextureKill) flags.set(BlockFlag::HasTextureKill);
  }

  void rename(IRInst& inst) {
    flagBlock(inst);
    nameDestination(inst);
    if (!inst.isPhi()) {
      for (int i = 1; i <= inst.lastSource(); ++i) {
        if (IRRegister* reg = inst.source(i).reg()) inst.setSourceDef(i, currentDefinition(*reg));
      }
      if (tryPropagateCopy(inst)) return;
      if (graph_.isOptionEnabled(Option::FoldMoveSources) &&
          (inst.isAluOp() || inst.isFetchOrMemoryOp() || inst.is(Category::CompareBranch))) {
        for (int i = 1; i <= inst.numSources(); ++i) FoldMoveSource(inst, i);
      }
    }
    IRInst* value = &inst;
    if (numbering_ && !inst.isMarker()) {
      IRRegister* reg = inst.hasDest ? inst.destRegister() : nullptr;
      value = numbering_->number(inst);
      // What value numbering made a plain copy only names its source.
      if (value == &inst && numbering_->madeCopy() && tryPropagateCopy(inst)) return;
      if (value != &inst) {
        if (reg && value) define(*reg, value);
        return;
      }
    }
    if (inst.hasDest && inst.destRegister()) define(*inst.destRegister(), value);
  }

  IRBlock* foldKnownIf(IRBlock& block) {
    auto* header = block.as<IfHeaderBlock>();
    if (!numbering_ || !header || !graph_.isOptionEnabled(Option::SimplifyValues) ||
        !graph_.isOptionEnabled(Option::FoldConstantIfs))
      return nullptr;
    const std::optional<bool> outcome = numbering_->knownOutcome(*header);
    return outcome ? FoldConstantIf(graph_, *header, *outcome) : nullptr;
  }

  void feedPhis(const IRBlock* from, const IRBlock* join) {
    const int i = join->phiSourceIndex(from);
    for (IRInst* phi : join->phis()) phi->setSourceDef(i, currentDefinition(*phi->destRegister()));
  }

  FlowGraph& graph_;
  ValueNumbering* numbering_;
  std::vector<IRInst*> current_;
  std::vector<IRInst*> initial_;
  /// Register ids with the definitions that they had before, newest last.
  std::vector<std::pair<int, IRInst*>> shadowed_;
  std::vector<bool> aliased_;
  const IRBlock* block_ = nullptr;
  int propagated_ = 0;
};

}  // namespace

void BuildSsa(FlowGraph& graph) {
  RemoveUnreachableBlocks(graph);
  ComputeDominators(graph);
  for (IRBlock* block = graph.exit(); block; block = block->immediateDominator) block->flags.set(BlockFlag::AlwaysRuns);
  PlacePhis(graph);

  graph.form = GraphForm::Ssa;
  std::optional<ValueNumbering> numbering;
  if (graph.isOptionEnabled(Option::ValueNumbering)) numbering.emplace(graph);
  Renamer(graph, numbering ? &*numbering : nullptr).run();
  numbering.reset();
  graph.registers.release();
  NormalizeStructuredBlocks(graph);
  ComputeDominators(graph);
  graph.target().replicateOutputs(graph);
}

}  // namespace vek::sc
