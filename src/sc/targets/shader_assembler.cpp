/*
 * Routes the program's blocks and instructions to the hooks that a target overrides: emitBlock
 * chooses by block kind, dispatch by instruction category. Constant definitions write no code here
 * but are recorded in the compile output. The free functions at the end change the instructions
 * themselves: one gives partial writes in a group their missing channels through copies, the other
 * sets the predicate mode of a block.
 */
#include "sc/targets/shader_assembler.h"

#include "sc/ir/flow_graph.h"
#include "sc/ir/tracing.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// By `ConstantKind`.
constexpr ConstantSet ProgramUsage::*kUsedConstants[] = {&ProgramUsage::intConstants, &ProgramUsage::floatConstants,
                                                         &ProgramUsage::boolConstants};

/// The channels that are read through a partial write but lie in another register than its own.
ChannelSet MisplacedChannels(IRInst& inst) {
  ChannelSet misplaced;
  if (!inst.hasPrevValue() || !inst.hasUnpinnedRegDest() || inst.has(InstFlag::PrevValuePlaced)) return misplaced;
  // Looks only at channels that the instruction leaves unwritten. If it writes x of register 5 and
  // takes y and z from the previous value, y and z are traced; a y that was defined in register 3
  // is misplaced, a z already in register 5 is not. An undefined channel needs no copy, since any
  // content will do.
  for (int c : inst.prevValueSource().swizzle.positions() - inst.writtenChannels()) {
    const IRInst* from = TraceChannelSource(inst.prevValue(), c).inst;
    if (!from || from->is(Category::Undefined)) continue;
    if (!from->hasUnpinnedRegDest() || from->dest.number != inst.dest.number) misplaced.add(c);
  }
  return misplaced;
}

// Builds the copy without inserting it; the caller chooses its place. It takes over the predicate
// of `like`, so that it runs under the same condition.
IRInst* NewRegisterCopy(IRInst& like, int reg, IRInst* value, ChannelSet channels) {
  IRInst* copy = like.graph().newInst(Op::MOV_V);
  copy->setDest(RegFile::Temp, reg, channels);
  copy->setSource(1, {value, Swizzle::inPlace(channels)});
  copy->flags.set(InstFlag::FixedRegister | InstFlag::NoCoalesce);
  copy->predicate = like.predicate;
  return copy;
}

}  // namespace

void ShaderAssembler::emitBlock(IRBlock& block) {
  switch (block.kind()) {
    case BlockKind::IfHeader: {
      IfHeaderBlock& header = *block.as<IfHeaderBlock>();
      return header.isStatic() ? emitIfHeaderS(header) : emitIfHeader(header);
    }
    case BlockKind::IfFooter: {
      IfFooterBlock& footer = *block.as<IfFooterBlock>();
      if (!footer.header->isStatic()) return emitIfFooter(footer);
      // The footer hook goes first, so the block's own instructions land behind whatever it
      // writes.
      emitIfFooterS(footer);
      return emitInstructionList(block);
    }
    case BlockKind::LoopHeader: return emitLoopHeader(*block.as<LoopHeaderBlock>());
    case BlockKind::LoopFooter: return emitLoopFooter(*block.as<LoopFooterBlock>());
    case BlockKind::PostLoopFooter: return emitPostLoopFooter(*block.as<PostLoopFooterBlock>());
    case BlockKind::Break: return emitBreak(*block.as<JumpBlock>());
    case BlockKind::Continue: return emitContinue(*block.as<JumpBlock>());
    case BlockKind::Barrier: return emitBarrier(*block.as<BarrierBlock>());
    default: return emitInstructionList(block);
  }
}

void ShaderAssembler::emitIfHeaderS(IfHeaderBlock& header) {
  const CompareKind kind = header.condition->compareKind;
  // For a not-equal test skipWhen becomes false, so the branch skips its body when the constant is
  // clear. Any other comparison is taken as the opposite test and passes true.
  const bool runsWhenSet = kind == CompareKind::NotEqual || kind == CompareKind::IntNotEqual;
  const int constant = MapDestToPhysicalRegister(*header.condition->sourceDef(1));
  // The header's own instructions must come before the branch, or they would fall under its
  // condition.
  emitInstructionList(header);
  emit_.staticBranches.push_back(emitStaticBranch(!runsWhenSet, constant));
}

void ShaderAssembler::dispatch(IRInst& inst) {
  using enum Category;
  switch (inst.category()) {
    case Scatter:
    case CompareBranch:
    case Unary:
    case Ternary:
    case EightSource:
    case Binary:
    case Nullary: return emitAlu(inst);
    case AddressLoad: return emitAddressLoad(inst);
    case Kill: return emitVectorKill(inst);
    case Move: return emitMove(inst);
    case Export: return emitExport(inst);
    case RingExport: return emitRingExport(inst);
    case Derivative:
    case GradientTexture:
    case Texture: return emitTexture(inst);
    case BufferFetch: return emitVertexFetch(inst);
    case Store: return emitStore(inst);
    case Load: return emitLoad(inst);
    case MemoryRead: return emitMemoryRead(inst);
    case ShareLoad: return emitShareRead(inst);
    case ShareStore: return emitShareWrite(inst);
    // A category without a hook writes nothing and reports no error.
    default: return;
  }
}

void ShaderAssembler::emitConstantDefinition(const IRInst& inst) {
  ShaderCompileOutput& output = emit_.context.output();
  const std::optional<ConstantKind> kind = ConstantKindOf(inst.dest.file);
  // A definition outside the three constant files or the pool's range leaves no trace in the
  // output, not even a usage bit.
  if (!kind || inst.dest.number < 0 || inst.dest.number >= kConstantPoolSize) return;
  (output.usage.*kUsedConstants[ToUnderlying(*kind)]).set(inst.dest.number);

  LiteralConstant known{.kind = *kind};
  known.slot = static_cast<uint32_t>(inst.dest.number);
  bool anyKnown = false;
  for (uint32_t c = 0; c < kChannels; ++c) {
    const Literal value = inst.literal()[c];
    anyKnown |= value.known();
    if (value.known()) known.bits[c] = literalChannelValue(value);
    // A state literal packs two 16-bit numbers, the low half first: bits 0x00050002 are recorded
    // as 2 and 5, along with the slot and channel.
    if (value.type == LiteralType::State)
      output.stateConstants.push_back(
          {known.slot, c, static_cast<uint16_t>(value.bits), static_cast<uint16_t>(value.bits >> 16)});
  }
  if (anyKnown) output.literals.push_back(known);
}

IRInst* FixGroupPartialWrites(EmitContext& emit, IRInst* first) {
  // GroupContinues on an instruction means that the next one belongs to the same group. A call in
  // the middle of a group therefore does nothing, as its first instruction has already handled all
  // of it.
  if (first->prev()->has(InstFlag::GroupContinues)) return first;
  IRInst* last = first;
  while (last->has(InstFlag::GroupContinues)) last = last->next();

  // The copies must not disturb what the group reads, so a value passes through the scratch
  // register: it is saved in front of the group and put into its place behind it.
  IRInst* const before = first->prev();
  ChannelSet scratchInUse;
  for (IRInst* inst : InstRange(first, last->next())) {
    if (inst->has(InstFlag::Pinned)) inst->setPrevValue(nullptr);
    const ChannelSet channels = MisplacedChannels(*inst);
    if (channels.empty()) continue;
    // Instructions of one group can share the scratch register while their channels differ. If one
    // saves y and the next saves z, both fit; another y would overwrite the first before it is put
    // into place, so it gets a new register.
    if (emit.scratchRegister < 0 || scratchInUse.meets(channels))
      emit.scratchRegister = AllocateRegisterSlot(emit.graph);
    scratchInUse |= channels;

    // This must read the old previous value, before setPrevValue below replaces it with the placed
    // copy.
    IRInst* saved = NewRegisterCopy(*inst, emit.scratchRegister, inst->prevValue(), channels);
    IRInst* placed = NewRegisterCopy(*inst, inst->dest.number, saved, channels);
    first->block()->insertBefore(first, saved);
    first->block()->insertAfter(last, placed);
    inst->setPrevValue(placed);
    // Makes MisplacedChannels return an empty set for this instruction from now on, so it is not
    // given copies twice.
    inst->flags.set(InstFlag::PrevValuePlaced);
    emit.statistics.insertedCopies += 2;
    ++emit.statistics.scratchRegisterUses;
  }
  // The first of the saving copies, or `first` itself when none was needed, so that the caller can
  // go on from there without missing them.
  return before->next();
}

void SetPredicateMode(IRBlock& block, PredicateMode mode) {
  for (IRInst* inst : block.instructions()) {
    // The instructions excluded here keep the mode they had, so a block can hold more than one
    // mode afterwards.
    if (!inst->isPhi() && !inst->isPresubOp() && !inst->is(Op::MIX, Op::PRED_SET_INV)) inst->predicate = mode;
  }
}

}  // namespace vek::sc
