#include "sc/opt/exports.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/folding.h"
#include "sc/ir/selects.h"
#include "sc/opt/input_spill.h"
#include "sc/opt/passes.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

void RunRegisterHooks(FlowGraph& graph) {
  TargetCompiler& target = graph.target();
  if (graph.isVertex()) {
    target.assignVertexInputs(graph);
    target.assignOutputRegisters(graph);
  } else if (graph.isPixel()) {
    target.assignInputRegisters(graph);
  }
}

IRInst* NewAllocation(FlowGraph& graph, Op op, RegFile file, size_t exports) {
  IRInst* alloc = graph.newInst(op);
  alloc->setDest(file, 0);
  alloc->setExtraCount(std::max(static_cast<int>(exports) - 1, 0));
  return alloc;
}

IRInst* NewParameterAllocation(FlowGraph& graph, size_t exports) {
  const Op op = graph.isPixel() ? Op::IR_ALLOC_COLOR : Op::IR_ALLOC_INTERP;
  return graph.exports.allocation = NewAllocation(graph, op, RegFile::ParameterAlloc, exports);
}

IRInst* NewPositionAllocation(FlowGraph& graph, size_t exports) {
  return graph.exports.positionAllocation = NewAllocation(graph, Op::IR_ALLOC_POS, RegFile::PositionAlloc, exports);
}

std::vector<IRInst*> ExitExports(const FlowGraph& graph) {
  std::vector<IRInst*> exports;
  for (IRInst* inst : graph.exit()->instructions()) {
    if (inst->isExport()) exports.push_back(inst);
  }
  return exports;
}

/// Both allocations open the EXIT block, and each export waits for that of its class.
void AllocateByClass(FlowGraph& graph) {
  std::vector<IRInst*> positions, parameters;
  for (IRInst* inst : ExitExports(graph))
    (RegFileIsPositionLike(inst->dest.file) ? positions : parameters).push_back(inst);
  graph.exit()->insertAfterPhis(NewParameterAllocation(graph, parameters.size()));
  graph.exit()->insertAfterPhis(NewPositionAllocation(graph, positions.size()));
  for (IRInst* inst : positions) inst->appendSource(graph.exports.positionAllocation);
  for (IRInst* inst : parameters) inst->appendSource(graph.exports.allocation);
}

/// A block from which a fetch or a memory access may still come takes that mark, so that the allocation is not
/// hoisted above it.
void PropagateBlockMarks(FlowGraph& graph) {
  const Flags<BlockFlag> marks = BlockFlag::HasFetch | BlockFlag::HasMemoryAccess;
  for (bool changed = true; changed;) {
    changed = false;
    for (IRBlock* block : graph.reverseBlocks()) {
      if (block == graph.exit()) continue;
      for (const IRBlock* successor : block->successors) {
        const Flags<BlockFlag> gained = successor->flags & marks & ~block->flags;
        if (gained.none()) continue;
        block->flags.set(gained);
        changed = true;
      }
    }
  }
}

/// The allocation of `count` exports goes as early as the fetches, memory accesses and kills of the program let it,
/// unless there are more exports than the target hoists; the blocks that it dominates may write the exports.
IRInst* PlaceExportAllocation(FlowGraph& graph, size_t count) {
  if (graph.kind() == ProgramKind::Compute) return nullptr;
  IRInst* alloc = NewParameterAllocation(graph, count);
  IRBlock* block = graph.exit();
  block->flags.set(BlockFlag::AfterExportAlloc);
  if (static_cast<int>(count) > graph.target().limits().hoistedExports) {
    block->prepend(alloc);
    return alloc;
  }
  ComputeDominators(graph);
  const Flags<BlockFlag> barriers = BlockFlag::HasFetch | BlockFlag::HasMemoryAccess | BlockFlag::HasKill;
  while (IRBlock* up = block->immediateDominator) {
    const bool stop = up->flags.any(barriers);
    if (stop && block->numPredecessors() != 1) break;
    block = up;
    block->flags.set(BlockFlag::AfterExportAlloc);
    if (stop) break;
  }
  block->insertAfterPhis(alloc);
  std::vector<IRBlock*> subtree{block};
  for (size_t i = 0; i < subtree.size(); ++i) {
    subtree[i]->flags.set(BlockFlag::AfterExportAlloc);
    subtree.insert(subtree.end(), subtree[i]->dominatorChildren.begin(), subtree[i]->dominatorChildren.end());
  }
  return alloc;
}

/// The position and the point size of a vertex program wait for an allocation of their own, at the head of the
/// position's block.
void PlacePositionExports(FlowGraph& graph, IRInst* position, IRInst* second) {
  if (!position || !graph.isVertex()) return;
  IRInst* alloc = NewPositionAllocation(graph, second ? 2 : 1);
  position->block()->prepend(alloc);
  position->appendSource(alloc);
  if (second) second->appendSource(alloc);
}

/// Exports keep their registers: the position-like ones wait for an allocation of their own, and the others for one
/// placed as early as the program lets it, behind which the instructions that compute their values may write them.
void AllocateByPlacement(FlowGraph& graph) {
  PropagateBlockMarks(graph);
  std::vector<IRInst*> others;
  IRInst *position = nullptr, *second = nullptr;
  for (IRInst* exported : ExitExports(graph)) {
    if (exported->dest.file == RegFile::Position) {
      position = exported;
    } else if (exported->dest.file == RegFile::PointSize) {
      second = exported;
    } else {
      others.push_back(exported);
    }
  }
  PlacePositionExports(graph, position, second);
  IRInst* alloc = PlaceExportAllocation(graph, others.size());
  if (!alloc) return;
  const bool writeThrough = graph.isOptionEnabled(Option::WriteExportsThrough);
  for (IRInst* exported : others) {
    if (writeThrough) {
      WriteExportThrough(graph, *alloc, *exported);
    } else {
      exported->appendSource(alloc);
    }
  }
}

/// Where instructions write the outputs themselves, one allocation at the very start of the program orders them all,
/// and every block may hold such a write.
void WriteExportsThroughFromEntry(FlowGraph& graph) {
  IRInst* alloc = NewPositionAllocation(graph, 0);
  graph.entry()->prepend(alloc);
  for (IRBlock* block : graph.blocks()) block->flags.set(BlockFlag::AfterExportAlloc);
  const bool writeThrough = graph.isOptionEnabled(Option::WriteExportsThrough);
  for (IRInst* exported : ExitExports(graph)) {
    if (!writeThrough) {
      exported->appendSource(alloc);
    } else if (exported->io().indexed) {
      WriteIndexedExportThrough(graph, *alloc, *exported);
    } else {
      WriteExportThrough(graph, *alloc, *exported);
    }
  }
}

// Writing a value into the export register.

/// What each channel of the export takes: a component of its source, a constant, or nothing.
Swizzle ExportMap(const IRInst& exported) {
  Swizzle map = Swizzle::unused();
  for (int c = 0; c < kChannels; ++c) {
    switch (exported.dest.mask[c]) {
      case ChannelWrite::Skip: break;
      case ChannelWrite::Zero: map.set(c, Swizzle::kZero); break;
      case ChannelWrite::One: map.set(c, Swizzle::kOne); break;
      case ChannelWrite::Result: map.set(c, exported.source(1).swizzle[c]); break;
    }
  }
  return map;
}

/// The part of a map that a value feeds, without its constants.
Swizzle ValuePart(Swizzle map) { return map.restricted(map.positions()); }

ChannelSet ConstantChannels(Swizzle map) {
  ChannelSet channels;
  for (int c = 0; c < kChannels; ++c) {
    if (map[c] == Swizzle::kZero || map[c] == Swizzle::kOne) channels.add(c);
  }
  return channels;
}

/// An operation whose result may go straight to an output: not an input, a constant, a fetch, a test or a load of the
/// address register, and not one that writes only where the predicate lets it, as its other value would be lost.
bool TakesExportRegister(const IRInst& def) {
  using enum Category;
  if (!def.is(Unary, Binary, Ternary, EightSource, Move, Nullary)) return false;
  if (!def.hasUnpinnedRegDest() || def.dest.file != RegFile::Temp) return false;
  if (def.has(InstFlag::SetsPredicate | InstFlag::NoCode) || def.predicate != PredicateMode::Always) return false;
  return !def.dest.mask.hasConstants();
}

/// A move that only renames its source's channels, which the source's own instruction can then write instead.
bool IsSkippableMove(const IRInst& move, Swizzle map) {
  return move.is(Op::MOV_V) && !move.hasResultModifier() && !move.has(InstFlag::Pinned) && !move.hasPrevValue() &&
         !move.source(1).hasModifier() && move.sourceDef(1) && move.writtenChannels().covers(map.components());
}

/// The later of the two, where a move that reads `def` and waits for `alloc` can go.
IRInst* LaterOf(IRInst& def, IRInst& alloc) {
  if (def.block() == alloc.block()) return def.isAtOrBefore(&alloc) ? &alloc : &def;
  return def.block()->flags.any(BlockFlag::AfterExportAlloc) ? &def : &alloc;
}

void PlaceBehind(IRInst& anchor, IRInst& inst) {
  IRBlock* block = anchor.block();
  if (auto* header = block->as<LoopHeaderBlock>()) {
    // Behind the loop the value is final, and the move runs once.
    header->postFooter->insertAfterPhis(&inst);
  } else if (anchor.isPhi()) {
    block->insertAfterPhis(&inst);
  } else {
    block->insertAfter(&anchor, &inst);
  }
}

/// One export's value, taken apart into the instructions that write its register.
class ExportWriter {
 public:
  ExportWriter(FlowGraph& graph, IRInst& alloc, IRInst& exported)
      : graph_(graph), alloc_(alloc), exported_(exported), epoch_(graph.newWalkEpoch()) {}

  /// Each instruction of the value keeps what it reads until the walk is over, so that a use that it counts is its
  /// reader in the walk.
  void run(IRInst& def, Swizzle map) {
    work_.push_back({&def, map, true});
    while (!work_.empty()) {
      const Work item = work_.back();
      work_.pop_back();
      visit(*item.def, item.map, item.dominatesExport);
    }
    for (IRInst* inst : continuing_) inst->setPrevValue(nullptr);
    for (IRInst* inst : replaced_) inst->remove();
  }

  /// The channels that take a constant are written by a move of a literal of their own.
  void writeConstants(Swizzle map) {
    const ChannelSet channels = ConstantChannels(map);
    if (channels.empty()) return;
    LiteralVector values{};
    for (int c : channels) values[c] = Literal::ofFloat(map[c] == Swizzle::kOne ? 1.0f : 0.0f);
    IRInst* move = graph_.newValue(Op::MOV_V, {graph_.literals.operandFor(values, channels)}, WriteMask(channels));
    takeRegister(*move);
    exported_.block()->insertBefore(&exported_, move);
  }

 private:
  struct Work {
    IRInst* def;
    Swizzle map;
    /// Reached without a phi, so that it is defined wherever the export is.
    bool dominatesExport;
  };

  void visit(IRInst& d, Swizzle map, bool dominatesExport) {
    if (map.positions().empty() || d.is(Category::Undefined)) return;
    if (!CanWriteInPlace(d, map)) return copy(d, map, dominatesExport);
    if (d.visitMark == epoch_) return;
    d.visitMark = epoch_;
    if (d.isPhi()) return splitPhi(d, map);
    if (IsSkippableMove(d, map)) {
      IRInst& source = *d.sourceDef(1);
      const Swizzle through = ComposeSwizzle(d.source(1).swizzle, map);
      if (CanWriteInPlace(source, through)) {
        work_.push_back({&source, through, dominatesExport});
        replaced_.push_back(&d);
        return;
      }
    }
    writeRegister(d, map, dominatesExport);
  }

  /// Each arm's value writes the register where it is computed; one that cannot copies the phi's value instead.
  void splitPhi(IRInst& phi, Swizzle map) {
    const auto mapOf = [&](int i) { return ComposeSwizzle(phi.source(i).swizzle, map); };
    for (int i = 1; i <= phi.lastSource(); ++i) {
      const IRInst* source = phi.sourceDef(i);
      if (!source || source->isPhi() || (!source->is(Category::Undefined) && !CanWriteInPlace(*source, mapOf(i))))
        return copy(phi, map, false);
    }
    for (int i = 1; i <= phi.lastSource(); ++i) work_.push_back({phi.sourceDef(i), mapOf(i), false});
    replaced_.push_back(&phi);
  }

  /// The channels that `d` computes go to the register from `d` itself; those that it continues from its previous
  /// value come from that value's instruction, which writes other channels, so that the order of the two is free.
  void writeRegister(IRInst& d, Swizzle map, bool dominatesExport) {
    ChannelSet own, continued;
    for (int c : map.positions()) (d.writesChannel(map[c]) ? own : continued).add(c);
    if (IRInst* prev = d.prevValue()) {
      continuing_.push_back(&d);
      if (!continued.empty()) work_.push_back({prev, map.restricted(continued), dominatesExport});
    }
    if (own.empty()) {
      replaced_.push_back(&d);
      return;
    }
    const Swizzle ownMap = map.restricted(own);
    if (!ownMap.isIdentity() && d.isComponentwise()) {
      for (int i = 1; i <= d.numSources(); ++i) d.source(i).swizzle = ComposeSwizzle(d.source(i).swizzle, ownMap);
    }
    d.flags.clear(InstFlag::UsedAsPrevValue);
    d.dest.mask = WriteMask(own);
    takeRegister(d);
    if (d.isMove() && d.sourceDef(1) && d.sourceDef(1)->isLiteralConst() &&
        d.sourceDef(1)->dest.file != RegFile::ConstBuffer) {
      LiteralVector one = Splat(Literal::ofFloat(1.0f));
      if (graph_.target().matchInlineConstant(one, own)) FoldScaleIntoShift(graph_, d);
    }
  }

  void copy(IRInst& def, Swizzle map, bool dominatesExport) {
    IRInst* move = InsertExportCopy(graph_, def, alloc_, exported_.dest.file, exported_.dest.number, map);
    if (move) move->editIo() = exported_.io();
    // A copy inside a loop would run on every round; where the value is defined at the export, it goes there.
    if (move && dominatesExport && def.block()->loopDepth > exported_.block()->loopDepth)
      exported_.block()->insertBefore(&exported_, move);
  }

  /// The instruction also takes the export's record of which output of the program it writes.
  void takeRegister(IRInst& inst) {
    inst.setFixedDest(exported_.dest.file, exported_.dest.number);
    inst.editIo() = exported_.io();
    inst.appendSource(&alloc_);
  }

  FlowGraph& graph_;
  IRInst& alloc_;
  IRInst& exported_;
  uint32_t epoch_;
  std::vector<Work> work_;
  /// What no longer reads its previous value, and what the register writes have replaced.
  std::vector<IRInst*> continuing_, replaced_;
};

/// An export that relative addressing writes too: its value comes through the phis, the selects and the partial
/// writes that join the relative writes of its register with the values that the program computes elsewhere. A relative
/// write lands in the register itself; each value that joins one is moved into the register where it is computed, so
/// that the join and the export need no move of their own.
class IndexedExportWriter {
 public:
  IndexedExportWriter(FlowGraph& graph, IRInst& alloc, IRInst& exported)
      : graph_(graph),
        alloc_(alloc),
        exported_(exported),
        epoch_(graph.newWalkEpoch()),
        file_(exported.dest.file),
        number_(exported.dest.number),
        channels_(exported.dest.mask.written()) {}

  void run() {
    walk();
    // From the last to the first, so that a move placed in front of an instruction keeps the order of the uses.
    for (auto use = patches_.rbegin(); use != patches_.rend(); ++use) patch(*use->user, use->index);
    finishExport();
  }

 private:
  struct Frame {
    IRInst* inst;
    /// The sources that the walk enters from it, and how many of them it has.
    std::vector<int> entered;
    size_t next = 0;
  };
  struct Use {
    IRInst* user;
    int index;
  };

  /// The sources through which a value of the register may come: all those of the export and of a phi, the values of
  /// a select, and the previous value of a partial write.
  std::vector<int> enteredSources(const IRInst& inst) const {
    std::vector<int> indices;
    if (&inst == &exported_ || inst.isPhi()) {
      for (int i = 1; i <= inst.lastSource(); ++i) indices.push_back(i);
      return indices;
    }
    if (IsConditionalSelect(inst.op())) indices = {2, 3};
    if (inst.hasPrevValue()) indices.push_back(inst.lastSource());
    return indices;
  }

  /// Depth first, leaving each instruction once all that it was entered through is done.
  void walk() {
    std::vector<Frame> stack;
    stack.push_back({&exported_, enteredSources(exported_)});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.entered.size()) {
        IRInst* def = top.inst->sourceDef(top.entered[top.next++]);
        if (!def || def->visitMark == epoch_) continue;
        def->visitMark = epoch_;
        outside_[def] = def->dest.mask.written();
        stack.push_back({def, enteredSources(*def)});
        continue;
      }
      IRInst* done = top.inst;
      stack.pop_back();
      if (done != &exported_) leave(*done);
    }
  }

  /// The channels of `def`'s value that are not yet in the register; all that it writes where the walk did not come.
  ChannelSet outside(const IRInst* def) const {
    if (!def) return {};
    const auto found = outside_.find(def);
    return found != outside_.end() ? found->second : def->dest.mask.written();
  }

  void leave(IRInst& inst) {
    const ChannelSet written = inst.dest.mask.written();
    if (inst.isProjectionOfOutput()) {
      takeRegister(inst);
      // The channels that the relative write leaves, and the whole register where it writes another, keep the value
      // before it.
      if (inst.hasPrevValue() && outside(inst.prevValue()).meets(channels_))
        patches_.push_back({&inst, inst.lastSource()});
      return;
    }
    if (inst.isPhi()) return leavePhi(inst, written);
    if (IsConditionalSelect(inst.op()) && splitSelect(inst, written)) return;
    if (IRInst* prev = inst.prevValue()) {
      outside_[&inst] = outside(prev) | written;
      // The channels that the instruction leaves are in the register already, and only its own are read from it.
      if (writesRegister(*prev) && inst.hasSingleUse()) inst.setPrevValue(nullptr);
    }
  }

  /// A phi one of whose values is in the register already writes the register, and its other values are moved there at
  /// the end of their blocks.
  void leavePhi(IRInst& phi, ChannelSet written) {
    bool joinsRegister = false;
    for (int i = 1; i <= phi.lastSource(); ++i) joinsRegister |= !outside(phi.sourceDef(i)).covers(written);
    if (!joinsRegister) return;
    takeRegister(phi);
    for (int i = 1; i <= phi.lastSource(); ++i) {
      if (outside(phi.sourceDef(i)).meets(channels_)) patches_.push_back({&phi, i});
    }
  }

  /// A select one of whose values is in the register already continues it there, where the target can read the
  /// register; its other value is moved there in front of it.
  bool splitSelect(IRInst& select, ChannelSet written) {
    if (!graph_.target().traits().readsOutputs) return false;
    const auto inRegister = [&](int i) { return !outside(select.sourceDef(i)).covers(written); };
    const bool split =
        (inRegister(2) && SplitSelectSource(select, 2)) || (inRegister(3) && SplitSelectSource(select, 3));
    if (!split) return false;
    takeRegister(select);
    patches_.push_back({&select, 3});
    if (select.hasPrevValue() && outside(select.prevValue()).meets(channels_))
      patches_.push_back({&select, select.lastSource()});
    return true;
  }

  /// A move of the value that a use reads into the register, in the channels of the export that it still lacks.
  void patch(IRInst& user, int i) {
    IRInst* def = user.sourceDef(i);
    if (!def || writesRegister(*def) || def->is(Category::Undefined)) return;
    const ChannelSet moved = outside(def) & channels_;
    if (moved.empty()) return;
    IRInst* move = graph_.newValue(Op::MOV_V, {IROperand(def)}, WriteMask(moved));
    move->trimSourceSwizzle(1);
    takeRegister(*move);
    if (user.isProjectionOfOutput() && i == user.lastSource()) {
      user.setPrevValue(move);
      PlaceBehind(*def, *move);
    } else if (user.isPhi()) {
      user.setSourceDef(i, move);
      user.block()->predecessor(i - 1)->append(move);
    } else {
      user.setSourceDef(i, move);
      user.block()->insertBefore(&user, move);
    }
  }

  /// The export keeps the channels whose value is still outside the register, and its constants.
  void finishExport() {
    IRInst* def = exported_.lastReadSource() >= 1 ? exported_.sourceDef(1) : nullptr;
    if (!def) return WriteExportThrough(graph_, alloc_, exported_);
    const WriteMask mask = exported_.dest.mask;
    const ChannelSet kept = (channels_ & outside(def)) | (mask.written() - mask.computed());
    exported_.dest.mask = mask.restricted(kept);
    exported_.trimSourceSwizzle(1);
    if (kept.empty()) return exported_.remove();
    WriteExportThrough(graph_, alloc_, exported_);
  }

  /// The export's own register; another of its file is another output.
  bool writesRegister(const IRInst& inst) const {
    return inst.has(InstFlag::Pinned) && inst.dest.file == file_ && inst.dest.number == number_;
  }

  /// A phi takes no further source, and is ordered by the values that it joins.
  void takeRegister(IRInst& inst) {
    inst.setFixedDest(file_, number_);
    inst.editIo() = exported_.io();
    if (!inst.isPhi()) inst.appendSource(&alloc_);
    outside_[&inst] = {};
  }

  FlowGraph& graph_;
  IRInst& alloc_;
  IRInst& exported_;
  uint32_t epoch_;
  RegFile file_;
  int number_;
  ChannelSet channels_;
  std::unordered_map<const IRInst*, ChannelSet> outside_;
  std::vector<Use> patches_;
};

}  // namespace

bool WritesExportRegister(const IRInst& inst) {
  return inst.isExport() ||
         (inst.has(InstFlag::Pinned) && !inst.hasDest && Describe(inst.dest.file).flags.any(FileFlag::Interface));
}

bool CanWriteInPlace(const IRInst& def, Swizzle map) {
  if (!def.isLive() || !def.hasSingleUse() || !def.block()->flags.any(BlockFlag::AfterExportAlloc)) return false;
  // The value at a loop's head is also the one that the loop goes round with.
  if (def.isPhi()) return !def.block()->is(BlockKind::LoopHeader);
  if (!TakesExportRegister(def) || !def.graph().target().mayRemaskInstruction(def)) return false;
  if (ValuePart(map).isIdentity()) return true;
  const TargetOpcodeDesc& desc = def.desc();
  return def.isComponentwise() || (desc.has(OpFlag::Scalar) && !desc.has(OpFlag::SpecialVector)) ||
         desc.has(OpFlag::ScalarResult);
}

void WriteExportThrough(FlowGraph& graph, IRInst& alloc, IRInst& exported) {
  const Swizzle map = ExportMap(exported);
  IRInst* def = exported.lastReadSource() >= 1 ? exported.sourceDef(1) : nullptr;
  const bool treated = def && exported.extraCount() == 0 && (exported.is(Category::Export) || exported.isMove()) &&
                       !exported.source(1).hasModifier() && CanWriteInPlace(*def, ValuePart(map));
  if (!treated) {
    exported.appendSource(&alloc);
    return;
  }
  ExportWriter writer(graph, alloc, exported);
  writer.run(*def, ValuePart(map));
  writer.writeConstants(map);
  exported.remove();
}

IRInst* InsertExportCopy(FlowGraph& graph, IRInst& def, IRInst& alloc, RegFile file, int number, Swizzle map) {
  const ChannelSet channels = map.positions();
  if (channels.empty()) return nullptr;
  IRInst* move = graph.newValue(Op::MOV_V, {IROperand(&def, ValuePart(map))}, WriteMask(channels));
  move->setFixedDest(file, number);
  move->appendSource(&alloc);
  PlaceBehind(*LaterOf(def, alloc), *move);
  return move;
}

bool FoldScaleIntoShift(FlowGraph& graph, IRInst& move) {
  if (!move.isMove() || move.resultShift != 0 || move.source(1).abs) return false;
  const IRInst* literal = move.sourceDef(1);
  if (!literal || !literal->isLiteralConst() || literal->dest.file == RegFile::ConstBuffer) return false;
  std::optional<Literal> value;
  for (int c : move.dest.mask.computed()) {
    const int component = move.source(1).swizzle[c];
    if (component >= kChannels || literal->literal()[component].type != LiteralType::Float) return false;
    const Literal read = literal->literal()[component];
    if (value && *value != read) return false;
    value = read;
  }
  if (!value) return false;
  const std::optional<int> shift = ScaleToShift(value->asFloat());
  if (!shift || *shift == 0 || !graph.target().acceptsResultShift(*shift, move)) return false;
  IROperand one = graph.literals.operandFor(1.0f);
  one.neg = move.source(1).neg;
  move.setSource(1, one);
  move.resultShift = static_cast<int8_t>(*shift);
  return true;
}

void WriteIndexedExportThrough(FlowGraph& graph, IRInst& alloc, IRInst& exported) {
  IndexedExportWriter(graph, alloc, exported).run();
}

void AllocateExports(FlowGraph& graph) {
  RunRegisterHooks(graph);
  CompileRetryState& retry = graph.context().retry;
  if (retry.spillInputs) {
    SpillDeclaredInputs(graph);
  } else if (HasInputsToSpill(graph)) {
    ++retry.spillableInputs;
  }
  const TargetTraits& traits = graph.target().traits();
  if (!traits.pinsFixedDestinations) {
    WriteExportsThroughFromEntry(graph);
  } else if (traits.allocatesExportsByClass) {
    AllocateByClass(graph);
  } else {
    AllocateByPlacement(graph);
  }
  graph.flags.set(GraphFlag::ExportsAllocated);
  graph.target().finishExportAllocation(graph);
}

}  // namespace vek::sc
