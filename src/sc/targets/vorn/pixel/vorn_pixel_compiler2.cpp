#include <algorithm>
#include <array>
#include <numbers>

#include "hw/chip/vorn/pixel_words.h"
#include "sc/compiler_context.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/if_conversion.h"
#include "sc/opt/flow/predicated_ifs.h"
#include "sc/opt/peephole/arithmetic_merges.h"
#include "sc/opt/peephole/copies.h"
#include "sc/opt/peephole/mix.h"
#include "sc/opt/peephole/mix_lowering.h"
#include "sc/opt/peephole/partial_writes.h"
#include "sc/opt/peephole/presub.h"
#include "sc/targets/vorn/pixel/asm/unified_assembler.h"
#include "sc/targets/vorn/pixel/pixel_target_info.h"
#include "sc/targets/vorn/pixel/vorn_pixel_compiler.h"

namespace vek::sc {
namespace {

/// Beyond this many records in either arm, running both arms for every pixel costs more than the jumps it saves.
constexpr int kMostFlattenedRecords = 5;

bool IsInline(const Literal& literal) {
  if (literal.type != LiteralType::Float) return false;
  const float value = literal.asFloat();
  return value == 0.0f || value == 0.5f || value == 1.0f;
}

/// The records that an arm of a simple diamond takes, and whether it samples.
struct ArmCost {
  int records = 0;
  bool samples = false;
};

ArmCost CostOf(const IRBlock* arm) {
  ArmCost cost;
  if (!arm) return cost;
  for (const IRInst* inst : arm->instructions()) {
    if (!TakesPixelRecord(*inst)) continue;
    ++cost.records;
    cost.samples |= IsPixelTextureInstruction(*inst);
  }
  return cost;
}

/// The unit predicates ALU records only: an arm that samples or kills keeps its flow records.
bool MayPredicate(const IfHeaderBlock& header) {
  for (const IRBlock* arm : {header.firstArm, header.secondArm}) {
    for (const IRInst* inst : arm->instructions()) {
      if (IsPixelTextureInstruction(*inst) || inst->is(Category::Kill)) return false;
    }
  }
  return true;
}

// The unit reads a MIX's sources in place of the MIX, so partial writes may become one instruction that reads its
// parts through MIX instructions, and partial moves of the constants it names may become MIX instructions.

/// A MIX that reads another reads the inner one's sources.
bool MergeMixReadByMix(IRInst& user, int i) {
  IRInst* mix = user.sourceDef(i);
  IRInst* inner = mix && mix->is(Category::Mix) ? mix->sourceDef(1) : nullptr;
  return inner && inner->is(Category::Mix) && MergeMixIntoMix(*inner, *mix);
}

/// A partial write and the value it continues become one instruction; a move that results goes on to the user.
bool MergeReadPartialWrites(IRInst& user, int i) {
  IRInst* def = user.sourceDef(i);
  if (!def || !MergePartialWrites(*def)) return false;
  def = user.sourceDef(i);
  if (def && def->isMove() && !def->hasPrevValue()) PropagateCopyToUser(user, i);
  return true;
}

bool MergeReadArithmeticPartialWrites(IRInst& user, int i) {
  bool changed = false;
  for (bool (*merge)(IRInst&) :
       {MergeAddPartialWrites, MergeAddIntoMulAdd, MergeMoveIntoMulAdd, AbsorbPassThroughChannels}) {
    IRInst* def = user.sourceDef(i);
    if (def && def->isLive()) changed |= merge(*def);
  }
  return changed;
}

/// Partial moves of inline constants become MIX instructions, and a MIX that an instruction continues goes.
bool MakeReadMix(IRInst& user, int i) {
  IRInst* def = user.sourceDef(i);
  bool changed = def && MakeMixFromPartialWrite(&user, i, *def);
  def = user.sourceDef(i);
  if (def && def->isLive()) changed |= ResolveMixPreviousValue(&user, i, *def);
  return changed;
}

/// The source of `inst` that reads a sine continuing a cosine, each read only there, or 0.
int SineOverCosineRead(const IRInst& inst) {
  for (int j = 1; j <= inst.lastReadSource(); ++j) {
    const IRInst* sine = inst.sourceDef(j);
    if (!sine || !sine->is(Op::SIN) || !sine->hasSingleFreeUse()) continue;
    const IRInst* cosine = sine->prevValue();
    if (cosine && cosine->is(Op::COS) && cosine->hasSingleFreeUse() && !cosine->hasPrevValue()) return j;
  }
  return 0;
}

/// An operation that reads the channels of a sine and of the cosine that the sine continues becomes two: the first
/// reads the cosine in its channels, the second the sine in the rest and continues the first. The sine and the cosine
/// are then two values of their own, which the scheduler may place apart.
bool SplitSinCosRead(IRInst& user, int i) {
  IRInst* inst = user.sourceDef(i);
  if (!inst || !inst->isLive() || !inst->isAluOp() || !inst->isComponentwise() || inst->hasPrevValue() ||
      !inst->hasUnpinnedRegDest() || inst->dest.mask.hasConstants() || inst->isPresubOp() || inst->is(Category::Mix) ||
      inst->has(InstFlag::Pinned | InstFlag::Keep | InstFlag::SideEffect | InstFlag::SetsPredicate |
                InstFlag::HoldsCompareKind))
    return false;
  const int j = SineOverCosineRead(*inst);
  if (j == 0) return false;
  IRInst* sine = inst->sourceDef(j);
  IRInst* cosine = sine->prevValue();
  ChannelSet fromCosine;
  for (int c : inst->writtenChannels()) {
    const int component = inst->source(j).swizzle[c];
    if (component < kChannels && cosine->writesChannel(component)) fromCosine.add(c);
  }
  if (fromCosine.empty() || fromCosine == inst->writtenChannels()) return false;

  IRInst* first = inst->clone();
  first->dest.number = first->id();
  first->dest.mask = inst->dest.mask.restricted(fromCosine);
  inst->block()->insertBefore(inst, first);
  first->setSourceDef(j, cosine);
  CopyPresubReads(*first, first->lastReadSource());
  inst->dest.mask = inst->dest.mask.restricted(~fromCosine);
  inst->setPrevValue(first);
  sine->setPrevValue(nullptr);
  first->dropUnwrittenChannelReads();
  inst->dropUnwrittenChannelReads();
  return true;
}

constexpr UseRewrite kMixRewrites[] = {
    {MergeMixReadByMix},
    {MergeReadPartialWrites, Option::AlgebraicRewrites},
    {MergeReadArithmeticPartialWrites, Option::AlgebraicRewrites},
    {SplitSinCosRead},
    {MakeReadMix, Option::MixLowering},
};

}  // namespace

VornPixelCompiler2::VornPixelCompiler2(CompilerContext& context) : VornPixelCompiler(context, DeviceClass::Vorn3) {
  limits_.instructions = kMaxInstructions;
  limits_.intConstants = 32;
  limits_.boolConstants = 32;
  limits_.loopDepth = static_cast<int>(vorn::pixel::unified::kDeepestLoopNest);
  traits_.expandsTrigonometry = false;
  traits_.mergesPartialWrites = true;
  // Its partial writes merge through MIX sources instead.
  traits_.allowsSelectMerge = false;
  options_.set(Option::PredicateIfs, true);
  // The unit's own rewrites: w moved into a free channel where the request asks, sums paired, and partial moves of
  // inline constants as MIX instructions.
  options_.enable({Option::RelocateWChannel, Option::PairAdds, Option::MixLowering, Option::ValidPixelMode});
  // A derivative moved into an arm would read neighbours that the arm left behind: the unit has no way to run a
  // block for the whole quad inside an if.
  options_.set(Option::PlaceDerivatives, false);
  targetInfo_ = context.hostMemory().make<VornPixelTargetInfo2>(*this);
}

/// Each channel of an argument names 0, 0.5 or 1 on its own.
bool VornPixelCompiler2::matchInlineConstant(LiteralVector& values, ChannelSet read) const {
  if (read.empty()) return false;
  for (int c : read) {
    if (!IsInline(values[c])) return false;
  }
  for (int c = 0; c < kChannels; ++c) {
    if (!read.has(c)) values[c] = Literal::ofFloat(0.0f);
    // A negative zero reads as zero.
    if (values[c].asFloat() == 0.0f) values[c] = Literal::ofFloat(0.0f);
  }
  return true;
}

/// The unit's sine and cosine take turns.
float VornPixelCompiler2::scaleTrigArgument(float operand) const { return operand * 2 * std::numbers::pi_v<float>; }

/// The unit tests a value against zero for equal, less and not less; greater and not greater take the difference the
/// other way round, unless the value's sign makes one of the others test the same.
bool VornPixelCompiler2::supportsCompareKind(CompareKind kind, SignClass) const {
  return kind != CompareKind::Greater && kind != CompareKind::LessEqual;
}

CompareKind VornPixelCompiler2::remapCompareKind(CompareKind kind, SignClass sign) const {
  using enum CompareKind;
  // By sign class: unknown, negative, not positive, zero, not zero, not negative, positive.
  constexpr std::array<CompareKind, kSignClasses> kGreater = {Greater, GreaterEqual, Greater,     NotEqual,
                                                              Greater, NotEqual,     GreaterEqual};
  constexpr std::array<CompareKind, kSignClasses> kNotGreater = {LessEqual, Less,  LessEqual, Equal,
                                                                 LessEqual, Equal, Less};
  const auto row = static_cast<size_t>(sign);
  if (row >= kSignClasses) return kind;
  if (kind == Greater) return kGreater[row];
  return kind == LessEqual ? kNotGreater[row] : kind;
}

IRInst* VornPixelCompiler2::findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) {
  const ChannelSet read = swizzle.positions();
  if (read.empty()) return nullptr;
  if (IRInst* inlined = graph.literals.findOrCreateInline(values, read)) {
    swizzle = Swizzle::inPlace(read);
    return inlined;
  }
  return graph.literals.findOrCreateKLiteral(values, read, swizzle);
}

/// The unit branches, so only short ifs are flattened; one that stays reaches the assembler as flow records.
void VornPixelCompiler2::afterPeephole(FlowGraph& graph) {
  if (context().flowControlMode() != FlowControlMode::NeverFlatten) ConvertIfsToSelects(graph);
}

bool VornPixelCompiler2::mayFlattenIf(const IfHeaderBlock& header) const {
  if (!IsFlattenableIf(header)) return false;
  if (context().flowControlMode() == FlowControlMode::AlwaysFlatten) return true;
  const ArmCost first = CostOf(header.firstArm), second = CostOf(header.secondArm);
  if (first.samples || second.samples) return false;
  return std::max(first.records, second.records) - 2 <= kMostFlattenedRecords;
}

/// An if that stays a branch after the middle passes may still run as straight code, its arms predicated.
void VornPixelCompiler2::afterLowering(FlowGraph& graph) {
  if (graph.isOptionEnabled(Option::PredicateIfs) && context().flowControlMode() != FlowControlMode::NeverFlatten)
    FlattenIfsToPredicated(graph, MayPredicate);
}

bool VornPixelCompiler2::rewriteInstruction(IRInst& user, int i) {
  const bool changed = VornPixelCompiler::rewriteInstruction(user, i);
  return RunUseRewrites(kMixRewrites, user, i) || changed;
}

std::unique_ptr<ShaderAssembler> VornPixelCompiler2::createAssembler(EmitContext& emit) {
  return std::make_unique<VornPixelAssembler2>(emit, *this);
}

}  // namespace vek::sc
