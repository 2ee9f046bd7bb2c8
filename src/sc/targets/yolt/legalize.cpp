#include "sc/targets/yolt/legalize.h"

#include <cmath>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/opt/record_walk.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/yolt/yolt_compiler.h"
#include "sc/targets/yolt/yolt_target_info.h"

namespace vek::sc {
namespace {

ChannelSet PositionsRead(const IRInst& inst, int i) {
  return inst.isSpecialRegProjection() ? ChannelSet::only(kX) : inst.sourceChannelUse(i, inst.dest.mask.computed());
}

/// A value that only the ALU can read.
bool IsAluOnly(const IRInst& def) {
  return RegFileIsCached(def.dest.file) || def.destIndexing() != Indexing::None || def.dest.file == RegFile::Shared;
}

/// Makes source i read, in place and without modifiers, moves of the positions that it reads from a register.
void CopySource(IRInst& inst, int i, ChannelSet positions) {
  const IROperand old = inst.source(i);
  Swizzle swizzle = old.swizzle;
  IRInst* last = nullptr;
  for (int position : positions) {
    if (old.swizzle[position] == Swizzle::kUnused) continue;
    IRInst* copy = NewChannelCopy(inst.graph(), old, old.swizzle[position], position);
    copy->flags.set(InstFlag::FeedsPosition, inst.has(InstFlag::FeedsPosition));
    copy->setPrevValue(std::exchange(last, copy));
    inst.block()->insertBefore(&inst, copy);
    swizzle.set(position, position);
  }
  inst.setSource(i, {last ? last : old.def(), swizzle});
}

void CopySource(IRInst& inst, int i) { CopySource(inst, i, PositionsRead(inst, i)); }

/// A source that already reads its producer is left as it is: naming the same value again would only move the
/// reader's entry in the value's list of users.
void BindToProducer(IRInst& inst, int i) {
  const int component = inst.source(i).swizzle.components(PositionsRead(inst, i)).single();
  if (component < 0 || !inst.sourceDef(i)) return;
  IRInst* producer = ProducerOf(inst.sourceDef(i), component);
  if (producer && (producer != inst.sourceDef(i) || inst.source(i).reg())) inst.setSourceDef(i, producer);
}

/// Each product gets two sources of its own, so that it can read any registers.
void ExpandDotProduct(IRInst& inst) {
  const bool ieee = inst.is(Op::DOT4_IEEE, Op::DOT3_IEEE, Op::DOT2ADD_IEEE);
  const ChannelSet products = inst.sourceChannelUse(1, ChannelSet::all());
  const int addend = inst.numSources() == 3 ? inst.sourceChannelUse(3, ChannelSet::all()).first() : -1;
  std::vector<IROperand> factors;
  for (int k = 0; k < kChannels; ++k) {
    const IROperand constant = inst.graph().literals.operandFor(k == addend ? 1.0f : 0.0f);
    factors.push_back(products.has(k) ? inst.source(1) : k == addend ? inst.source(3) : constant);
    factors.push_back(products.has(k) ? inst.source(2) : constant);
  }
  const auto& f = factors;
  inst.rebuildAs(ieee ? Op::DOT4IEEE_8S : Op::DOT4_8S, {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
  inst.dropUnwrittenChannelReads();
}

bool IsDotProduct(const IRInst& inst) {
  return inst.desc().has(OpFlag::DotFamily) ? !inst.is(Op::DST_V, Op::LIT_V) && !inst.is(Category::EightSource)
                                            : inst.is(Op::DOT2ADD_IEEE);
}

bool TakesItsResultModifiers(const IRInst& inst) {
  if (inst.isFetchOrMemoryOp() || inst.desc().group == OpGroup::Double) return !inst.hasResultModifier();
  return inst.resultShift == 0 || inst.graph().target().acceptsResultShift(inst.resultShift, inst);
}

/// The operation moves to a new instruction in front; this one, which its users name, scales and clamps the result.
void SplitOffResultModifiers(IRInst& inst) {
  IRInst* operation = inst.clone();
  operation->setNewTempDest(inst.dest.mask.computed());
  operation->setPrevValue(nullptr);
  operation->clamp = false;
  operation->resultShift = 0;
  inst.block()->insertBefore(&inst, operation);
  if (const int shift = std::exchange(inst.resultShift, 0)) {
    inst.rebuildAs(Op::MUL_IEEE, {operation, inst.graph().literals.operandFor(std::ldexp(1.0f, shift))});
  } else {
    inst.rebuildAs(Op::MOV_V, {operation});
  }
}

/// Channels that receive 0 or 1 become moves, to which the rest of the register is the previous value.
void SplitOffConstantWrites(IRInst& inst) {
  for (int c : inst.writtenChannels() - inst.dest.mask.computed()) {
    const float value = inst.dest.mask[c] == ChannelWrite::One ? 1 : 0;
    IRInst* move = inst.graph().newValue(Op::MOV_V, {inst.graph().literals.operandFor(value)}, WriteMask::only(c));
    move->setPrevValue(inst.prevValue());
    inst.block()->insertBefore(&inst, move);
    inst.setPrevValue(move);
    inst.dest.mask.set(c, ChannelWrite::Skip);
  }
}

/// An operand can only name a base within the constant file; any other is added to the index.
void FitRelativeBase(IRInst& element) {
  FlowGraph& graph = element.graph();
  if (element.dest.tag >= 0 && element.dest.tag < graph.target().limits().floatConstants) return;
  if (!element.isSpecialRegProjection()) graph.context().raiseError(CompileError::BadRelativeAddress);
  const IROperand base = graph.literals.operandFor(static_cast<float>(std::exchange(element.dest.tag, 0)));
  IRInst* index = graph.newValue(Op::ADD_V, {element.source(1), base}, WriteMask::only(kX));
  index->dropUnwrittenChannelReads();
  element.block()->insertBefore(&element, index);
  element.setSource(1, {index, Swizzle::replicate(kX)});
}

bool IsAluWork(const IRInst& inst) {
  return inst.isAluOp() && !inst.isExport() && !inst.isBranch() && inst.desc().group != OpGroup::Flow;
}

class Legalizer {
 public:
  Legalizer(FlowGraph& graph, const YoltTargetInfo& machine) : graph_(graph), machine_(machine) {}

  void run() {
    // The reads of constants and indices, in program order, as the first walk leaves them: it puts what it makes in
    // front of the instruction that it works on, and the second step makes only moves.
    std::vector<IRInst*> reads;
    walkAhead([&](IRInst& inst) {
      IRInst* before = inst.prev();
      fitToSlots(inst);
      for (IRInst* made = before->next();; made = made->next()) {
        if (made->is(Category::Projection, Category::LoopIndex)) reads.push_back(made);
        if (made == &inst) break;
      }
    });
    for (IRInst* inst : reads) {
      if (inst->isSpecialRegProjection()) legalizeIndex(*inst);
      if (inst->is(Category::Projection, Category::LoopIndex) && inst->destIndexing() != Indexing::None)
        pinRelativeRead(*inst);
    }
    walkAhead([&](IRInst& inst) {
      if (HasCode(inst)) legalize(inst);
    });
  }

 private:
  /// Visits each instruction of the program in order, with a cursor ahead asking for the records. What a visit makes
  /// goes in front of the instruction it visits, behind the cursor.
  template <class Visit>
  void walkAhead(Visit&& visit) {
    for (IRBlock* block : graph_.blocks()) {
      ListRunAhead ahead(*block);
      for (IRInst* inst : block->instructions()) {
        ahead.step();
        visit(*inst);
      }
    }
  }

  static void fitToSlots(IRInst& inst) {
    if (inst.dest.file == RegFile::ConstByAddress || inst.dest.file == RegFile::ConstByLoop) FitRelativeBase(inst);
    if (inst.hasUnpinnedRegDest() && inst.dest.mask.hasConstants()) SplitOffConstantWrites(inst);
    if (IsDotProduct(inst)) ExpandDotProduct(inst);
    if (inst.hasUnpinnedRegDest() && !TakesItsResultModifiers(inst)) SplitOffResultModifiers(inst);
    if (IsAluWork(inst) && !IsMultiSlot(inst) && inst.desc().group != OpGroup::Fog) SplitByChannel(inst);
  }

  void legalize(IRInst& inst) {
    for (int i = 1; i <= inst.numSources(); ++i) BindToProducer(inst, i);
    if (IsAluWork(inst)) return legalizeAlu(inst);
    const bool sharesWithGroup = (inst.is(Category::ShareLoad) && inst.source(1).file() == RegFile::LocalShare) ||
                                 (inst.is(Category::ShareStore) && inst.dest.file == RegFile::LocalShare);
    if (sharesWithGroup) inst.block()->flags.set(BlockFlag::NeedsBarrier);
    for (int i = 1; i <= inst.numSources(); ++i) {
      if (!inst.sourceDef(i)) continue;
      if (!inst.isBranch()) {
        legalizeRegisterSource(inst, i);
      } else if (inst.sourceIndexing(i) != Indexing::None) {
        CopySource(inst, i);
      }
    }
  }

  /// The address load floors by itself, and can read neither relatively nor from a constant window of its own.
  void legalizeIndex(IRInst& projection) {
    BindToProducer(projection, 1);
    const IRInst& index = *projection.sourceDef(1);
    const int component = projection.source(1).swizzle[kX];
    const bool floored = projection.dest.file == RegFile::ConstByAddress && index.is(Op::FLOOR_V) &&
                         index.writesChannel(component) && !index.hasResultModifier() &&
                         !projection.source(1).hasModifier();
    if (floored && index.sourceIndexing(1) == Indexing::None && !IsInIndexedRange(*index.sourceDef(1))) {
      projection.setSource(1, index.source(1).swizzled(Swizzle::replicate(component)));
      BindToProducer(projection, 1);
    }
    if (projection.sourceIndexing(1) != Indexing::None || projection.source(1).file() == RegFile::CachedConst) {
      CopySource(projection, 1);
    }
  }

  /// A phi cannot index, and the loop index means something else in another loop: such users read a copy.
  void pinRelativeRead(IRInst& relative) {
    const std::vector<IRInst*> users(relative.users().begin(), relative.users().end());
    IRInst* copy = nullptr;
    for (IRInst* user : users) {
      const bool inOtherLoop = IsLoopIndexed(relative.destIndexing()) && user->block() != relative.block();
      if (!user->isPhi() && !inOtherLoop) continue;
      if (!copy) {
        copy = graph_.newValue(Op::MOV_V, {&relative});
        relative.block()->insertAfter(&relative, copy);
        SplitByChannel(*copy);
      }
      for (int i = 1; i <= user->lastSource(); ++i) {
        if (user->sourceDef(i) == &relative) user->setSourceDef(i, copy);
      }
    }
  }

  void legalizeAlu(IRInst& inst) {
    if (inst.writtenChannels().empty()) {
      inst.flags.set(InstFlag::NoSlot | InstFlag::NoCode);
      return;
    }
    for (int i = 1; i <= inst.numSources(); ++i) {
      if (inst.source(i).abs && !inst.desc().has(OpFlag::TwoSourceForm)) CopySource(inst, i);
    }
    // Every source is copied at most once, after which it lies in a bank of its own.
    for (int attempts = inst.numSources(); attempts >= 0; --attempts) {
      MachineGroup group;
      const bool placed = AddToGroup(group, inst, machine_.unitUsage(inst) == UnitUsage::Second);
      const ReadFit fit = placed ? machine_.fit(group) : ReadFit::TooManyConstants;
      if (fit == ReadFit::Fits) return;
      CopySource(inst, sourceToCopy(inst, fit, placed));
    }
  }

  int sourceToCopy(const IRInst& inst, ReadFit fit, bool indexesAgree) const {
    // The scalar slot needs a register among three operands, so there even an operand that the word holds may go.
    const bool inScalarSlot = machine_.unitUsage(inst) == UnitUsage::Second;
    for (const bool forBanks : {fit == ReadFit::BankConflict, false}) {
      for (int i = inst.numSources(); i >= 1; --i) {
        const int position = PositionsRead(inst, i).first();
        const MachineOperand operand = LowerOperand(inst, i, position);
        const bool misplaced = operand.kind == MachineOperand::Kind::Register && operand.channel != position;
        const bool relative = operand.relative != Relative::None;
        const bool taken =
            operand.takesConstantRead() || (inScalarSlot && operand.kind == MachineOperand::Kind::Inline);
        const bool constant =
            IsMultiSlot(inst) && !inst.is(Category::EightSource) ? IsAluOnly(*inst.sourceDef(i)) : taken;
        if (!indexesAgree ? relative : forBanks ? misplaced : constant) return i;
      }
    }
    graph_.context().raiseError(CompileError::Internal);
  }

  /// Fetches, exports and memory accesses read general registers as they are.
  void legalizeRegisterSource(IRInst& inst, int i) {
    const bool isMemory = inst.isLoadOp() || inst.isStoreOp() || inst.is(Category::RingExport);
    if (!inst.sourceDef(i)->hasUnpinnedRegDest() && !IsAluOnly(*inst.sourceDef(i))) return;
    if (isMemory && i == 2 && !inst.is(Op::CB_LOAD) && ConstantElementIndex(inst)) return;

    IROperand& source = inst.source(i);
    source.swizzle = source.swizzle.restricted(PositionsRead(inst, i));
    const bool selectsConstants = (inst.isTextureOp() || inst.is(Category::Export)) && !streamsOut(inst);
    if (selectsConstants) foldConstantSelects(inst, i);

    const bool inPlace = (isMemory && !inst.is(Op::CB_LOAD)) || streamsOut(inst);
    const bool hasSelects = source.swizzle != source.swizzle.restricted(source.swizzle.positions());
    const bool shareIndexed =
        inst.is(Category::ShareLoad, Category::ShareStore) && inst.sourceIndexing(i) == Indexing::SharedByIndex;
    const bool aluOnly = IsAluOnly(*source.def()) && !shareIndexed;
    if (source.hasModifier() || (hasSelects && !selectsConstants)) {
      CopySource(inst, i);
    } else if (aluOnly || (inPlace && !source.swizzle.isIdentity())) {
      CopySource(inst, i, source.swizzle.positions());
    }
  }

  static void foldConstantSelects(IRInst& inst, int i) {
    IROperand& source = inst.source(i);
    for (int position : source.hasModifier() ? ChannelSet() : source.swizzle.positions()) {
      const int component = source.swizzle[position];
      const IRInst* producer = ProducerOf(source.def(), component);
      if (!producer) continue;
      std::optional<Literal> value;
      if (producer->hasLiteralChannel(component)) value = producer->literal()[component];
      if (producer->isMove() && !producer->hasResultModifier() && !IsInIndexedRange(*producer))
        value = SourceLiteral(*producer, 1, component);
      if (value && value->bits == 0) source.swizzle.set(position, Swizzle::kZero);
      if (value && value->asFloat() == 1) source.swizzle.set(position, Swizzle::kOne);
    }
  }

  bool streamsOut(const IRInst& inst) const {
    return inst.is(Category::Export) && graph_.context().input().yolt.streamOut.enabled && !inst.io().noStreamOut;
  }

  FlowGraph& graph_;
  const YoltTargetInfo& machine_;
};

}  // namespace

void LegalizeProgram(FlowGraph& graph, const YoltTargetInfo& machine) {
  SettleEmulatedControlFlow(graph);
  Legalizer(graph, machine).run();
}

/// Predicated code cannot hold a construct of the hardware's, nor a jump out of one of its loops; and a predicated
/// loop cannot be left from inside a conditional of the hardware's.
void SettleEmulatedControlFlow(FlowGraph& graph) {
  const bool allowed = graph.isOptionEnabled(Option::EmulatedControlFlow);
  for (IRBlock* block : graph.blocks()) {
    const auto* header = block->as<IfHeaderBlock>();
    const auto* loop = block->as<LoopHeaderBlock>();
    const bool able = header ? header->condition->is(Category::Branch) : loop && loop->form == LoopForm::While;
    const bool wanted =
        block->flags.any(BlockFlag::Emulated) || (allowed && block->flags.any(BlockFlag::PrefersPredication));
    block->flags.set(BlockFlag::Emulated, able && wanted);
  }

  for (bool changed = true; changed;) {
    changed = false;
    std::vector<IRBlock*> open;
    const auto useHardwareFrom = [&](const IRBlock* outermost) {
      for (auto header = open.rbegin(); header != open.rend(); ++header) {
        changed |= (*header)->flags.take(BlockFlag::Emulated);
        if (*header == outermost) break;
      }
    };
    for (IRBlock* block : graph.blocks()) {
      const bool opens = block->is(BlockKind::IfHeader, BlockKind::LoopHeader);
      if ((opens && !block->flags.any(BlockFlag::Emulated)) || block->is(BlockKind::Any, BlockKind::Barrier))
        useHardwareFrom(nullptr);
      if (auto* jump = block->as<JumpBlock>(); jump && !jump->loop->flags.any(BlockFlag::Emulated))
        useHardwareFrom(jump->loop);
      if (opens) open.push_back(block);
      if (block->is(BlockKind::IfFooter, BlockKind::PostLoopFooter)) open.pop_back();
    }
  }
}

std::optional<int> ConstantElementIndex(const IRInst& access) {
  if (access.numSources() < 2) return 0;
  if (access.sourceDef(2)->is(Category::MemIndex)) return access.sourceDef(2)->memory().element;
  const auto literal = SourceLiteral(access, 2, kX);
  return literal ? std::optional(literal->asInt()) : std::nullopt;
}

}  // namespace vek::sc
