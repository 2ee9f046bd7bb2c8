#include "sc/opt/flow/unroll.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/empty_control_flow.h"
#include "sc/opt/passes.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Before SSA form the limits are looser, as value numbering still folds much of what the copies repeat.
constexpr int kBodyCostLimit = 4096;
constexpr int kBodyCostLimitInSsa = 256;

/// What the target counts, and one for the block itself, so that a loop of empty blocks has a cost too and a count
/// in the millions is refused rather than copied.
int BlockCost(const IRBlock& block) { return block.graph().target().estimateInstructionCount(block) + 1; }

/// What all blocks of the graph cost, summed once and then kept up to date by each unrolling, so that deciding on a
/// loop costs what the loop does rather than what the program does.
class ProgramCost {
 public:
  int64_t total(const FlowGraph& graph) {
    if (!known_) {
      total_ = 0;
      for (const IRBlock* block : graph.blocks()) total_ += BlockCost(*block);
      known_ = true;
    }
    return total_;
  }
  bool known() const { return known_; }
  void add(int64_t cost) { total_ += cost; }

 private:
  int64_t total_ = 0;
  bool known_ = false;
};

/// The blocks of a loop that can be unrolled, in list order:
///   pre, header, body..., footer, count-ran-out, post-loop footer, after.
struct LoopParts {
  LoopHeaderBlock* header;
  IRBlock* pre;
  std::vector<IRBlock*> body;
  IRBlock* countRanOut;
  IRBlock* after;
  /// By block id: the position in `body`, or -1.
  std::vector<int> bodyIndex;

  IRBlock* footer() const { return header->footer; }
  IRBlock* postFooter() const { return header->postFooter; }
  bool inBody(const IRBlock* block) const { return bodyIndex[block->id()] >= 0; }
};

/// Besides `inst`, the block holds only phis, and those only in SSA form.
bool HoldsOnly(const IRBlock& block, const IRInst* inst) {
  for (const IRInst* held : block.instructions()) {
    if (held != inst && !(held->isPhi() && !block.graph().inRegisterForm())) return false;
  }
  return true;
}

/// In SSA form a phi of the header that takes another phi of the header round the loop would need the copies' values
/// two rounds back; such loops stay.
bool HasPhiChain(const LoopHeaderBlock& header) {
  for (const IRInst* phi : header.phis()) {
    const IRInst* back = phi->sourceDef(2);
    if (phi->lastReadSource() != 2 || !back || (back->isPhi() && back->block() == &header)) return true;
  }
  return false;
}

/// Null when the loop's shape is not the one that the translator builds, or it can leave early.
std::optional<LoopParts> FindLoopParts(LoopHeaderBlock& header) {
  if (!header.hasConstantCount() || header.breakCount > 0 || header.hasContinue) return std::nullopt;
  IRBlock* footer = header.footer;
  IRBlock* post = header.postFooter;
  if (!HoldsOnly(header, header.start) || HasPhiChain(header) || !footer->isEmpty() || header.numPredecessors() != 2 ||
      header.predecessor(1) != footer || header.numSuccessors() != 2)
    return std::nullopt;
  IRBlock* pre = header.predecessor(0);
  IRBlock* countRanOut = footer->next();
  if (!countRanOut || !pre->is(BlockKind::Simple, BlockKind::Entry) || header.successor(1) != countRanOut ||
      countRanOut->next() != post || countRanOut->numSuccessors() != 1 || countRanOut->successor() != post ||
      post->numPredecessors() != 1 || post->numSuccessors() != 1)
    return std::nullopt;
  IRBlock* after = post->successor();
  if (after->numPredecessors() != 1 || header.next() == footer || header.successor(0) != header.next() ||
      footer->numPredecessors() != 1 || footer->predecessor() != footer->prev())
    return std::nullopt;

  LoopParts parts{&header, pre, {}, countRanOut, after, std::vector<int>(header.graph().blockIdLimit(), -1)};
  for (IRBlock* block = header.next(); block != footer; block = block->next()) {
    parts.bodyIndex[block->id()] = static_cast<int>(parts.body.size());
    parts.body.push_back(block);
  }
  // Only the way in and the way round may leave the body.
  for (const IRBlock* block : parts.body) {
    for (const IRBlock* pred : block->predecessors) {
      if (!parts.inBody(pred) && !(block == parts.body.front() && pred == &header)) return std::nullopt;
    }
    for (const IRBlock* succ : block->successors) {
      if (!parts.inBody(succ) && !(block == parts.body.back() && succ == footer)) return std::nullopt;
    }
    const auto* jump = block->as<JumpBlock>();
    if (jump && !parts.inBody(jump->loop)) return std::nullopt;
    // A copy of a nested loop names its constant again.
    const auto* loop = block->as<LoopHeaderBlock>();
    if (loop && loop->form != LoopForm::While && loop->start->source(1).file() != RegFile::IntConst)
      return std::nullopt;
  }
  return parts;
}

/// The hardware's loop counter in a read of the loop's own constants, whose value each copy knows.
class CounterReads {
 public:
  explicit CounterReads(const LoopParts& parts) {
    // A counted loop inside the body has a counter of its own; the other loops read this one's.
    int nestedCounted = 0;
    for (const IRBlock* block : parts.body) {
      if (const auto* loop = block->as<LoopHeaderBlock>(); loop && loop->form == LoopForm::Counted) ++nestedCounted;
      if (const auto* post = block->as<PostLoopFooterBlock>(); post && post->header->form == LoopForm::Counted)
        --nestedCounted;
      if (nestedCounted > 0) continue;
      for (IRInst* inst : block->instructions()) {
        if (inst->is(Op::IR_LOOP_INDEX) && inst->dest.file == RegFile::ConstByLoop && inst->destRegister()) {
          reads_.insert(inst);
          selected_.insert(inst->destRegister());
          continue;
        }
        for (const IROperand& source : inst->sources()) resolvable_ &= source.file() != RegFile::LoopCounter;
      }
    }
  }

  /// No copy would know what a read of the counter of another kind stands for.
  bool resolvable() const { return resolvable_; }

  /// Gives way to the constant that it selects in the copy where the counter is `counter`.
  bool isRead(const IRInst* inst) const { return reads_.contains(inst); }

  /// Lets the sources of `inst` that read a selected constant read it directly.
  void resolve(IRInst& inst, int counter) const {
    FlowGraph& graph = inst.graph();
    for (int i = 1; i <= inst.lastSource(); ++i) {
      IRRegister* reg = inst.source(i).reg();
      if (!reg || !selected_.contains(reg)) continue;
      int number = reg->tag + counter;
      // The hardware reads the first constant for an index that leaves the file.
      if (number < 0 || number >= graph.target().limits().floatConstants) number = 0;
      inst.setSourceRegister(i, graph.registers.findOrCreate(RegFile::FloatConst, number));
    }
  }

 private:
  std::unordered_set<const IRInst*> reads_;
  std::unordered_set<const IRRegister*> selected_;
  bool resolvable_ = true;
};

/// `value` read through `use`: the use's swizzle over the value's, and the use's modifiers.
IROperand ReadThrough(const IROperand& use, const IROperand& value) {
  IROperand result = value.swizzled(use.swizzle);
  result.neg = use.neg;
  result.abs = use.abs;
  return result;
}

/// `operand` reading the same channels of another definition.
IROperand WithDef(const IROperand& operand, IRInst* def) {
  IROperand result(def, operand.swizzle);
  result.neg = operand.neg;
  result.abs = operand.abs;
  return result;
}

/// Makes copies of a loop's body: blocks of the same kinds, whose structures link to each other.
class BodyCopier {
 public:
  BodyCopier(FlowGraph& graph, const LoopParts& parts, const CounterReads& reads)
      : graph_(graph), parts_(parts), reads_(reads) {}

  /// Puts a copy behind `position`, its reads of the counter resolved to `counter`. No edges yet. In SSA form the
  /// copy reads its own values, and in place of the header's phis what the copy before it left for the next round.
  std::vector<IRBlock*> copy(IRBlock* position, int counter) {
    blocks_.assign(parts_.body.size(), nullptr);
    previous_ = std::move(insts_);
    insts_.clear();
    for (IRBlock* original : parts_.body) {
      IRBlock* made = blockFor(original);
      graph_.insertBlockAfter(position, made);
      position = made;
    }
    for (IRBlock* original : parts_.body) {
      IRBlock* made = blockFor(original);
      linkStructure(*original, *made);
      for (IRInst* inst : original->instructions()) {
        if (reads_.isRead(inst)) continue;
        IRInst* copy = instFor(inst);
        reads_.resolve(*copy, counter);
        made->append(copy);
      }
    }
    if (!graph_.inRegisterForm()) {
      for (IRBlock* made : blocks_) {
        for (IRInst* inst : made->instructions()) remapSources(*inst);
      }
    }
    return blocks_;
  }

  /// What the latest copy holds of a value of the body, or the value itself when it is from outside the loop or no
  /// copy has been made.
  IROperand latest(const IROperand& operand) const {
    const auto found = insts_.find(operand.def());
    return found == insts_.end() ? operand : WithDef(operand, found->second);
  }

 private:
  IROperand previous(const IROperand& operand) const {
    const auto found = previous_.find(operand.def());
    return found == previous_.end() ? operand : WithDef(operand, found->second);
  }

  void remapSources(IRInst& inst) {
    for (int i = 1; i <= inst.lastSource(); ++i) {
      const IROperand& source = inst.source(i);
      IRInst* def = source.def();
      if (!def) continue;
      if (const auto found = insts_.find(def); found != insts_.end()) {
        inst.setSourceDef(i, found->second);
      } else if (def->isPhi() && def->block() == parts_.header) {
        inst.setSource(i, ReadThrough(source, previous(def->source(2))));
      }
    }
  }

  IRInst* instFor(IRInst* original) {
    IRInst*& made = insts_[original];
    if (!made) made = original->clone();
    return made;
  }

  /// The constructors of the structured kinds also make their footers, which stand for the
  /// original footers from then on.
  IRBlock* blockFor(IRBlock* original) {
    IRBlock*& made = blocks_[parts_.bodyIndex[original->id()]];
    if (made) return made;
    using enum BlockKind;
    if (auto* branch = original->as<IfHeaderBlock>()) {
      IRBlock* arm = blockFor(branch->firstArm);
      auto* header = graph_.newBlock<IfHeaderBlock>(instFor(branch->condition), arm);
      blocks_[parts_.bodyIndex[branch->footer->id()]] = header->footer;
      made = header;
    } else if (auto* loop = original->as<LoopHeaderBlock>()) {
      auto* header = graph_.newBlock<LoopHeaderBlock>(loop->form, loop->loopStartRegister(), loop->outerLoop);
      // The copy of the original's own start takes its place.
      header->start->remove();
      header->start = instFor(loop->start);
      blocks_[parts_.bodyIndex[loop->footer->id()]] = header->footer;
      blocks_[parts_.bodyIndex[loop->postFooter->id()]] = header->postFooter;
      made = header;
    } else if (auto* jump = original->as<JumpBlock>()) {
      made = graph_.newBlock<JumpBlock>(original->kind(), static_cast<LoopHeaderBlock*>(blockFor(jump->loop)),
                                        jump->openIfs);
    } else if (auto* barrier = original->as<BarrierBlock>()) {
      made = graph_.newBlock<BarrierBlock>(instFor(barrier->barrier));
    } else if (original->is(IfFooter, LoopFooter, PostLoopFooter)) {
      blockFor(FindOpening(original));
      VEK_ASSERT(made);
    } else {
      made = graph_.newBlock(original->kind());
    }
    return made;
  }

  static IRBlock* FindOpening(IRBlock* footer) {
    if (auto* closing = footer->as<IfFooterBlock>()) return closing->header;
    if (auto* closing = footer->as<LoopFooterBlock>()) return closing->header;
    return footer->as<PostLoopFooterBlock>()->header;
  }

  void linkStructure(const IRBlock& original, IRBlock& made) {
    made.flags = original.flags;
    made.loopDepth = original.loopDepth;
    made.frequencyLevel = original.frequencyLevel;
    made.successors.clear();
    made.predecessors.clear();
    if (const auto* branch = original.as<IfHeaderBlock>()) {
      auto* header = made.as<IfHeaderBlock>();
      header->secondArm = branch->secondArm ? blockFor(branch->secondArm) : nullptr;
      header->hasNestedIf = branch->hasNestedIf;
      header->isReturnTarget = branch->isReturnTarget;
    } else if (const auto* loop = original.as<LoopHeaderBlock>()) {
      auto* header = made.as<LoopHeaderBlock>();
      if (loop->outerLoop && parts_.inBody(loop->outerLoop))
        header->outerLoop = static_cast<LoopHeaderBlock*>(blockFor(loop->outerLoop));
      header->breakCount = loop->breakCount;
      header->hasContinue = loop->hasContinue;
      header->usesCounter = loop->usesCounter;
    }
  }

  FlowGraph& graph_;
  const LoopParts& parts_;
  const CounterReads& reads_;
  std::vector<IRBlock*> blocks_;
  std::unordered_map<const IRInst*, IRInst*> insts_;
  std::unordered_map<const IRInst*, IRInst*> previous_;
};

/// The loop's own blocks leave the body's nesting.
void LeaveLoop(const LoopParts& parts) {
  LoopHeaderBlock& header = *parts.header;
  for (IRBlock* block : parts.body) {
    --block->loopDepth;
    if (auto* loop = block->as<LoopHeaderBlock>(); loop && loop->outerLoop == &header)
      loop->outerLoop = header.outerLoop;
  }
}

/// Ends a phi that is left with one value: a register value becomes a move of it in the phi's place, and true comes
/// back. What memory holds cannot be moved, so its readers read the value itself and the phi goes.
bool ReplacePhiWithItsValue(IRInst& phi, const IROperand& value) {
  if (RegFileIsVariable(phi.dest.file)) {
    phi.rebuildAs(Op::MOV_V, {value});
    return true;
  }
  phi.replaceUsesWith(value.def());
  phi.remove();
  return false;
}

/// What the count-ran-out block and the post-loop footer hold runs once, when the loop is done. In SSA form the
/// header's phis go first, as moves of what the last round left (`final`), and the post-loop footer, which only the
/// count's end reaches, has phis of one value.
void MoveLoopExitCode(const LoopParts& parts, const std::function<IROperand(const IRInst&)>& final) {
  IRInst* position = parts.after->firstNonPhi();
  if (!parts.header->graph().inRegisterForm()) {
    std::vector<IRInst*> phis;
    for (IRInst* phi : parts.header->phis()) phis.push_back(phi);
    for (IRInst* phi : phis) {
      if (ReplacePhiWithItsValue(*phi, final(*phi))) parts.after->insertBefore(position, phi);
    }
    phis.clear();
    for (IRInst* phi : parts.postFooter()->phis()) phis.push_back(phi);
    for (IRInst* phi : phis) ReplacePhiWithItsValue(*phi, phi->source(1));
  }
  for (IRBlock* block : {parts.countRanOut, parts.postFooter()}) {
    for (IRInst* inst : block->instructions()) parts.after->insertBefore(position, inst);
  }
}

/// The original body is the first round: it reads the values that enter the loop in place of the header's phis.
void ReadEntryValues(const LoopParts& parts) {
  for (IRBlock* block : parts.body) {
    for (IRInst* inst : block->instructions()) {
      for (int i = 1; i <= inst->lastSource(); ++i) {
        IRInst* def = inst->sourceDef(i);
        if (def && def->isPhi() && def->block() == parts.header)
          inst->setSource(i, ReadThrough(inst->source(i), def->source(1)));
      }
    }
  }
}

/// The edges of copy k run from the end of copy k - 1 to the start of copy k + 1.
void ConnectCopies(const LoopParts& parts, const std::vector<std::vector<IRBlock*>>& copies) {
  const int n = static_cast<int>(copies.size());
  // The original body goes last: the copies take their edges from it.
  for (int k = n - 1; k >= 0; --k) {
    IRBlock* enter = k == 0 ? parts.pre : copies[k - 1].back();
    IRBlock* leave = k + 1 == n ? parts.after : copies[k + 1].front();
    const auto map = [&](IRBlock* block) {
      if (block == parts.header) return enter;
      if (block == parts.footer()) return leave;
      return copies[k][parts.bodyIndex[block->id()]];
    };
    for (size_t i = 0; i < parts.body.size(); ++i) {
      IRBlock* original = parts.body[i];
      IRBlock* made = copies[k][i];
      if (k == 0) {
        for (IRBlock*& pred : made->predecessors) pred = map(pred);
        for (IRBlock*& succ : made->successors) succ = map(succ);
        continue;
      }
      for (IRBlock* pred : original->predecessors) made->predecessors.push_back(map(pred));
      for (IRBlock* succ : original->successors) made->successors.push_back(map(succ));
    }
  }
  parts.pre->replaceSuccessor(parts.header, copies.front().front());
  parts.after->replacePredecessor(parts.postFooter(), copies.back().back());
}

/// Takes out the blocks that only the loop needed, once nothing leads to them.
void RemoveLoopBlocks(const LoopParts& parts) {
  for (IRBlock* block : {static_cast<IRBlock*>(parts.header), parts.footer(), parts.countRanOut, parts.postFooter()}) {
    block->successors.clear();
    block->predecessors.clear();
    block->removeFromFlowGraph();
  }
}

}  // namespace

bool LoopExceedsUnrollLimits(const FlowGraph& graph, const LoopHeaderBlock& header, int64_t size,
                             int64_t instructionCount, int64_t bodyCost) {
  const TargetCompiler& target = graph.target();
  const bool inSsa = !graph.inRegisterForm();
  // Every copy must select a constant that exists.
  if (header.usesCounter && header.finalValue() > target.limits().floatConstants) return true;
  if (size > graph.context().limits().unrolledSize) return true;
  return instructionCount > int64_t{target.limits().unrolledInstructions} * (inSsa ? 1 : 2) ||
         bodyCost > (inSsa ? kBodyCostLimitInSsa : kBodyCostLimit);
}

namespace {

/// Replaces a loop that runs a known number of times, without break or continue, by that many copies of its body in
/// a row, each reading the constants that its value of the loop counter selects. A loop that never runs goes with its
/// body. False when the loop stays as it was.
bool UnrollLoop(FlowGraph& graph, LoopHeaderBlock& header, ProgramCost& programCost) {
  const std::optional<LoopParts> parts = FindLoopParts(header);
  if (!parts) return false;
  const int n = header.iterationCount();
  const CounterReads reads(*parts);
  if (n < 0 || !reads.resolvable()) return false;

  int64_t bodyCost = 0;
  for (const IRBlock* block : parts->body) bodyCost += BlockCost(*block);
  const int64_t size = n * bodyCost;
  if (n > 0 && LoopExceedsUnrollLimits(graph, header, size, (n - 1) * bodyCost + programCost.total(graph), bodyCost))
    return false;
  CompileRetryState& retry = graph.context().retry;
  retry.largestUnrolledSize = std::max<int64_t>(retry.largestUnrolledSize, size);

  // Only the loop's blocks, the one in front and the one behind change; what they cost after is added at the end.
  if (programCost.known()) {
    programCost.add(-bodyCost);
    for (const IRBlock* block : {parts->pre, static_cast<IRBlock*>(&header), parts->footer(), parts->countRanOut,
                                 parts->postFooter(), parts->after})
      programCost.add(-BlockCost(*block));
  }
  if (n == 0) {
    MoveLoopExitCode(*parts, [](const IRInst& phi) { return phi.source(1); });
    RemoveStructure(&header, parts->postFooter());
    if (!graph.inRegisterForm()) ComputeDominators(graph);
    if (programCost.known()) programCost.add(BlockCost(*parts->pre) + BlockCost(*parts->after));
    return true;
  }

  LeaveLoop(*parts);
  const int step = header.stepValue();
  int counter = header.initialValue();
  std::vector<std::vector<IRBlock*>> copies = {parts->body};
  BodyCopier copier(graph, *parts, reads);
  for (int k = 1; k < n; ++k) copies.push_back(copier.copy(copies.back().back(), counter += step));
  if (!graph.inRegisterForm()) ReadEntryValues(*parts);
  MoveLoopExitCode(*parts, [&](const IRInst& phi) { return copier.latest(phi.source(2)); });
  for (IRBlock* block : parts->body) {
    for (IRInst* inst : block->instructions()) {
      reads.isRead(inst) ? inst->remove() : reads.resolve(*inst, header.initialValue());
    }
  }
  ConnectCopies(*parts, copies);
  RemoveLoopBlocks(*parts);
  if (!graph.inRegisterForm()) ComputeDominators(graph);
  if (programCost.known()) {
    for (const std::vector<IRBlock*>& copy : copies) {
      for (const IRBlock* block : copy) programCost.add(BlockCost(*block));
    }
    programCost.add(BlockCost(*parts->pre) + BlockCost(*parts->after));
  }
  return true;
}

}  // namespace

bool UnrollLoops(FlowGraph& graph) {
  CompileRetryState& retry = graph.context().retry;
  if (!retry.unrollLoops || graph.flags.any(GraphFlag::NoUnrolling)) return false;
  const Option gate = graph.inRegisterForm() ? Option::UnrollBeforeSsa : Option::UnrollInSsa;
  if (!graph.isOptionEnabled(gate)) return false;

  bool unrolled = false;
  ProgramCost programCost;
  // Backwards, so that inner loops go first and the outer ones see their cost.
  for (IRBlock* block = *graph.reverseBlocks().begin(); block;) {
    IRBlock* before = block->prev();
    auto* header = block->as<LoopHeaderBlock>();
    if (header && retry.unrolledLoops < retry.unrollLimit && UnrollLoop(graph, *header, programCost)) {
      ++retry.unrolledLoops;
      unrolled = true;
    }
    block = before;
  }
  return unrolled;
}

}  // namespace vek::sc
