#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/if_conversion.h"
#include "sc/opt/input_registers.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/copies.h"
#include "sc/opt/peephole/moves.h"
#include "sc/opt/peephole/partial_writes.h"
#include "sc/opt/peephole/reassociate.h"
#include "sc/opt/peephole/result_shifts.h"
#include "sc/opt/peephole/use_rewrites.h"
#include "sc/targets/target_info.h"
#include "sc/targets/yolt/yolt_compiler.h"

namespace vek::sc {
namespace {

/// An ANDi that keeps only bit 0 of the compare; the compare becomes its source 1.
bool KeepsLowestBit(IRInst& mask, const IRInst& compare) {
  if (!mask.is(Op::ANDi) || mask.hasPrevValue()) return false;
  if (mask.sourceDef(2) == &compare) mask.swapSources(1, 2);
  const std::optional<Literal> bits = GetSourceScalarLiteral(mask, 2);
  return bits && bits->bits == 1 && compare.writtenChannels().covers(mask.sourceComponentsRead(1));
}

/// float(compare & 1) is what the compares that give 1.0 and 0.0 compute by themselves.
void FoldCompareConvert(IRInst& compare) {
  constexpr Op kFloatForms[] = {Op::SETE_V, Op::SETGT_V, Op::SETGE_V, Op::SETNE_V};
  if (compare.op() < Op::SETE_DX10 || compare.op() > Op::SETNE_DX10 || compare.hasPrevValue()) return;
  std::vector<IRInst*> conversions;
  for (IRInst* mask : compare.users()) {
    if (!KeepsLowestBit(*mask, compare)) return;
    for (IRInst* user : mask->users()) {
      if (!user->is(Op::INT_TO_FLT, Op::UINT_TO_FLT) || user->hasPrevValue()) return;
      conversions.push_back(user);
    }
  }
  compare.changeOpcode(kFloatForms[static_cast<int>(compare.op()) - static_cast<int>(Op::SETE_DX10)]);
  for (IRInst* conversion : conversions) {
    const Swizzle read = Swizzle::replicate(conversion->source(1).swizzle[kW]);
    conversion->rebuildAs(Op::MOV_V, {conversion->sourceDef(1)->source(1).swizzled(read)});
    conversion->dropUnwrittenChannelReads();
  }
}

/// A load of a known element becomes a move from the constant cache.
bool ReadConstantDirectly(IRInst& user, int i) {
  IRInst& load = *user.sourceDef(i);
  if (!load.is(Op::CB_LOAD) || load.source(1).number() >= YoltCompiler::kDirectConstantBuffers) return false;
  const std::optional<Literal> index = SourceLiteral(load, 2, kX);
  if (!index) return false;

  IRInst* constant = load.graph().newInst(Op::IR_PROJECTION);
  constant->setDest(RegFile::CachedConst, constant->id());
  constant->dest.tag = *index == Literal::ofFloat(1) ? 1 : index->isZero() ? 0 : index->asInt();
  constant->setSourceDef(1, load.sourceDef(1));
  load.block()->insertBefore(&load, constant);
  load.rebuildAs(Op::MOV_V, {{constant, load.fetch().resultSwizzle}});
  load.dropUnwrittenChannelReads();
  load.editFetch() = {};
  return true;
}

/// An ALU operation reads the cache itself, through a projection in its own block.
bool BypassConstantMove(IRInst& user, int i) {
  const IRInst& move = *user.sourceDef(i);
  if (!move.isMove() || move.hasResultModifier() || move.source(1).hasModifier()) return false;
  if (!move.sourceDef(1)->isProjectionToKc() || !user.isAluOp() || i > user.numSources()) return false;
  if (!move.dest.mask.computed().covers(user.sourceComponentsRead(i))) return false;

  IROperand direct = move.source(1).swizzled(user.source(i).swizzle);
  direct.neg = user.source(i).neg;
  direct.abs = user.source(i).abs;
  if (user.isBranch() || !user.trySetSource(i, direct)) return false;
  if (direct.def()->block() != user.block()) {
    IRInst* local = direct.def()->clone();
    local->dest.number = local->id();
    user.block()->insertBefore(&user, local);
    user.setSourceDef(i, local);
  }
  return true;
}

/// NOT of a compare that gives all ones or zero is the compare with the opposite outcome, which a test for (not)
/// equal to zero gets by testing the other way round. The compare itself stays as its other readers want it.
bool TestPastNot(IRInst& condition, IRInst& inverted) {
  IRInst* compare = inverted.sourceDef(1);
  const CompareKind kind = condition.compareKind;
  const bool exact = kind == CompareKind::Equal || kind == CompareKind::NotEqual || kind == CompareKind::IntEqual ||
                     kind == CompareKind::IntNotEqual;
  if (!compare || !YieldsIntBool(compare->op()) || !exact || inverted.source(1).hasModifier()) return false;
  IROperand operand = inverted.source(1).swizzled(condition.source(1).swizzle);
  operand.neg = condition.source(1).neg;
  operand.abs = condition.source(1).abs;
  condition.setSource(1, operand);
  condition.compareKind = InverseOf(kind);
  return true;
}

/// Value numbering enters these before the program's constants, so that their numbers come first.
constexpr float kSeedConstants[] = {-1.0f, -0.5f, 0.5f, 0.0f, 1.0f, 2.0f, 4.0f};
/// What every instruction can read without a literal of its own.
constexpr float kInlineConstants[] = {0.0f, 1.0f};

bool FoldFetchSwizzle(IRInst& user, int i) {
  const Swizzle before = user.source(i).swizzle;
  return !user.isMove() && FoldSwizzleIntoTextureFetch(user, i) && user.source(i).swizzle != before;
}
bool PushShiftIntoSources(IRInst& user, int i) {
  IRInst* def = user.sourceDef(i);
  return def && PushResultShiftIntoSources(*def);
}

/// The rewrites of a use, in order. The peephole walk has run the definition's own rewrites before it offers the use.
/// A load of a known element becomes a move of its own that reads the constant cache, so a join, which needs a
/// register, reads the move.
constexpr UseRewrite kUseRewrites[] = {
    {FoldFetchSwizzle, Option::FoldFetchSwizzles},       {MergeMoveIntoPrevious, Option::SimplifyMoves},
    {SimplifyMoveThatUserReads, Option::SimplifyMoves},  {PropagateCopyIntoUser, Option::SimplifyMoves},
    {PushShiftIntoSources, Option::AlgebraicRewrites},   {MergePartialWriteIntoPrevious, Option::MergePartialWrites},
    {ReadConstantDirectly, Option::DirectConstantReads}, {BypassConstantMove, Option::DirectConstantReads},
};

}  // namespace

std::span<const float> YoltCompiler::seedConstants() const { return kSeedConstants; }

std::span<const float> YoltCompiler::seedInlineConstants() const { return kInlineConstants; }

IRInst* YoltCompiler::findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) {
  return graph.literals.findOrCreate(values, swizzle);
}

int YoltCompiler::estimateInstructionCount(const IRBlock& block) const {
  int fetches = 0, channels = 0;
  for (const IRInst* inst : block.instructions()) {
    if (companion().isFetchLike(*inst)) {
      ++fetches;
    } else if (inst->isAluOp()) {
      channels += inst->writtenChannels().count();
    }
  }
  return fetches + channels / kChannels;
}

void YoltCompiler::replicateOutputs(FlowGraph& graph) {
  if (graph.flags.any(GraphFlag::LinkedReplicatedOutputs)) ReplicateOutputsPerVertex(graph);
}

/// What the copies of the outputs took over and nothing reads any more goes.
void YoltCompiler::afterValueNumbering(FlowGraph& graph) {
  if (graph.flags.any(GraphFlag::LinkedReplicatedOutputs)) RemoveDeadInstructions(graph);
}

void YoltCompiler::afterPeephole(FlowGraph& graph) {
  if (context().flowControlMode() != FlowControlMode::NeverFlatten) ConvertIfsToSelects(graph);
}

/// Both arms run for every lane once flattened, so only short ones pay for the branches that they save.
bool YoltCompiler::mayFlattenIf(const IfHeaderBlock& header) const {
  constexpr float kMostFlattenedWork = 5.0f;
  // The cost first: a large if is refused before the walk over all of it that the test of its contents takes.
  if (!header.secondArm) return false;
  if (context().flowControlMode() != FlowControlMode::AlwaysFlatten &&
      !FlattenedArmsCostAtMost(header, kMostFlattenedWork))
    return false;
  return IsFlattenableIf(header);
}

bool YoltCompiler::blockRewriteHook(IRInst& condition) {
  if (!condition.is(Op::IR_CMP1D)) return false;
  IRInst* tested = condition.sourceDef(1);
  if (!tested) return false;
  if (tested->is(Op::NOTi)) return TestPastNot(condition, *tested);
  return YieldsIntBool(tested->op()) || YieldsFloatBool(tested->op()) || tested->is(Op::ADD_V, Op::ADD, Op::ADDi);
}

void YoltCompiler::visitInstruction(IRInst& inst) {
  if (inst.graph().isOptionEnabled(Option::Reassociate)) {
    ReassociateSharedOperands(inst);
    if (inst.isLive()) MergeDuplicateOperations(inst);
  }
  if (inst.isLive()) FoldCompareConvert(inst);
}

bool YoltCompiler::rewriteInstruction(IRInst& user, int i) { return RunUseRewrites(kUseRewrites, user, i); }

void YoltCompiler::assignInputRegisters(FlowGraph& graph) { AssignPixelInputRegisters(graph); }

void YoltCompiler::assignVertexInputs(FlowGraph& graph) {
  RegisterPool& pool = graph.physicalRegisters;
  int reg = limits().firstVertexInputRegister;
  for (IRInst* input : graph.entry()->instructions()) {
    if (!input->is(Category::LoadVertex) || input->has(InstFlag::FixedRegister)) continue;
    while (!pool.isFree(reg)) ++reg;
    if (reg >= tempRegisterCount()) context().raiseError(CompileError::TooManyInputs);
    pool.markTaken(reg);
    input->dest.number = reg;
    input->flags.set(InstFlag::FixedRegister);
  }
}

void YoltCompiler::assignOutputRegisters(FlowGraph& graph) {
  for (IRInst* inst : graph.exit()->instructions()) {
    if (!inst->isExport()) continue;
    for (int c : inst->writtenChannels()) {
      const InputUsage usage = inst->io().channels[c].usage;
      stage.usesMiscVector |=
          usage == InputUsage::PointSize || usage == InputUsage::TargetIndex || usage == InputUsage::ViewportIndex;
    }
  }
}

}  // namespace vek::sc
