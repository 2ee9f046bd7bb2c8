#include "sc/targets/target_compiler.h"

#include "sc/ir/flow_graph.h"
#include "sc/ir/tracing.h"
#include "sc/targets/target_info.h"

namespace vek::sc {

TargetCompiler::TargetCompiler(CompilerContext& context, const OpcodeDescTable& opcodes)
    : context_(context), opcodes_(opcodes) {}

TargetCompiler::~TargetCompiler() = default;

void TargetCompiler::beginStage(ProgramKind) {
  const ShaderCompileInput& input = context_.input();
  freeConstants_[ToUnderlying(ConstantKind::Int)] = input.freeIntConstants;
  freeConstants_[ToUnderlying(ConstantKind::Float)] = input.freeFloatConstants;
  freeConstants_[ToUnderlying(ConstantKind::Bool)] = input.freeBoolConstants;
}

std::optional<SystemValueSlot> TargetCompiler::systemValueSlot(RegFile file, int number) {
  if (Describe(file).registerClass == RegisterClass::ThreadValue) return std::nullopt;
  return SystemValueSlot{file == RegFile::PrimitiveIndex ? 0 : number, Swizzle::identity()};
}

void TargetCompiler::finishVertexOutputs(FlowGraph& graph) {
  IRInst* position = graph.exports.position;
  if (!position) context_.raiseError(CompileError::NoPositionOutput);
  if (!position->isPartialWrite()) return;

  const ChannelSet missing = ~position->writtenChannels();
  IRInst* fill = graph.newInst(Op::MOV_V);
  fill->setDestRegister(position->source(1).reg());
  fill->dest.mask = missing;
  fill->setSource(1, graph.literals.operandFor(FloatLiterals(0, 0, 0, 1), missing));
  position->block()->prepend(fill);
  position->dest.mask = WriteMask::all();
}

bool RunUseRewrites(std::span<const UseRewrite> steps, IRInst& user, int i) {
  bool changed = false;
  for (const UseRewrite& step : steps) {
    // A step may take the operand away, as a merge into the previous value does: the rest have nothing to rewrite.
    if (i > user.lastSource()) break;
    if (!step.option || user.graph().isOptionEnabled(*step.option)) changed |= step.run(user, i);
  }
  return changed;
}

std::optional<ConstantKind> ConstantKindOf(RegFile file) {
  switch (file) {
    case RegFile::FloatConst:
    case RegFile::Literal: return ConstantKind::Float;
    case RegFile::IntConst:
    case RegFile::IntLiteral: return ConstantKind::Int;
    case RegFile::BoolConst:
    case RegFile::BoolLiteral: return ConstantKind::Bool;
    default: return std::nullopt;
  }
}

ConstantSet* TargetCompiler::freeConstantsOf(RegFile file) {
  const std::optional<ConstantKind> kind = ConstantKindOf(file);
  return kind ? &freeConstants_[ToUnderlying(*kind)] : nullptr;
}

void TargetCompiler::claimConstant(RegFile file, int number) {
  ConstantSet* pool = freeConstantsOf(file);
  if (pool && number >= 0 && number < kConstantPoolSize) pool->reset(number);
}

int TargetCompiler::allocateConstantSlot(RegFile file, LiteralType, int fallback) {
  ConstantSet* pool = freeConstantsOf(file);
  if (!pool) return fallback;
  for (int slot = 0; slot < kConstantPoolSize; ++slot) {
    if (!pool->test(slot)) continue;
    pool->reset(slot);
    return slot;
  }
  context_.raiseError(CompileError::ConstantPoolExhausted);
}

std::optional<int> TargetCompiler::takeFreeConstant(RegFile file) {
  ConstantSet* pool = freeConstantsOf(file);
  for (int slot = 0; pool && slot < kConstantPoolSize; ++slot) {
    if (!pool->test(slot)) continue;
    pool->reset(slot);
    return slot;
  }
  return std::nullopt;
}

int TargetCompiler::findConstantRun(RegFile file, int count) {
  const ConstantSet* pool = freeConstantsOf(file);
  for (int first = 0, run = 0; pool && first + run < kConstantPoolSize;) {
    if (!pool->test(first + run)) {
      first += run + 1;
      run = 0;
    } else if (++run == count) {
      return first;
    }
  }
  context_.raiseError(CompileError::ConstantPoolExhausted);
}

IRInst* TargetCompiler::findLiteral(FlowGraph&, const LiteralVector&, Swizzle&) { return nullptr; }

bool TargetCompiler::acceptsResultShift(int shift, const IRInst&) const {
  return shift >= limits_.minResultShift && shift <= limits_.maxResultShift;
}

int TargetCompiler::estimateInstructionCount(const IRBlock& block) const { return block.instructions().count(); }

void TargetCompiler::afterMiddlePasses(FlowGraph& graph) {
  for (IRBlock* block = graph.entry(); block; block = block->next()) {
    auto* header = block->as<IfHeaderBlock>();
    if (header && header->canInvert() && header->firstArm->isEmpty()) header->invert();
  }
}

bool TargetCompiler::isRedundantMove(const IRInst& inst) const {
  if (!inst.isMove() || !inst.isUnmodified() || !inst.hasUnpinnedRegDest()) return false;
  for (int c : inst.writtenChannels()) {
    const IRInst* from = TraceChannelSource(inst.sourceDef(1), c).inst;
    if (!from || from->is(Category::Undefined)) continue;
    if (!from->hasUnpinnedRegDest() || MapDestToPhysicalRegister(*from) != MapDestToPhysicalRegister(inst))
      return false;
  }
  return true;
}

TargetCompiler* CompilerSet::compilerFor(ProgramKind kind) const {
  if (unified_ || kind == ProgramKind::Vertex) return vertex_.get();
  return kind == ProgramKind::Pixel ? pixel_.get() : nullptr;
}

}  // namespace vek::sc
