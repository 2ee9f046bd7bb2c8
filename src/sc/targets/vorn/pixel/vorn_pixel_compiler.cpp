#include "sc/targets/vorn/pixel/vorn_pixel_compiler.h"

#include <algorithm>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/if_conversion.h"
#include "sc/opt/input_registers.h"
#include "sc/opt/peephole/factoring.h"
#include "sc/opt/peephole/presub.h"
#include "sc/opt/peephole/reassociate.h"
#include "sc/opt/peephole/use_rewrites.h"
#include "sc/targets/vorn/pixel/pixel_operations.h"
#include "sc/targets/vorn/pixel/pixel_target_info.h"

namespace vek::sc {
namespace {

/// An if tests the difference of its two operands: in the select that flattens it, or on the unified class in the
/// record that sets the flow predicate.
constexpr TargetTraits kVornPixelTraits = {
    .twoSourceBranches = true,
    .expandsTrigonometry = true,
    .hasLitInstruction = false,
    .allowsSelectMerge = true,
    .hasMixSources = true,
};

/// The unit has no integer constants. Loops take their counts from them, so the compiler names some: a loop that is
/// not unrolled then reaches the assembler, which refuses it as flow that the unit cannot run.
constexpr TargetLimits kVornPixelLimits = {
    .intConstants = 32,
    .floatConstants = VornPixelCompiler::kFloatConstants,
    .resources = VornPixelCompiler::kTextureUnits,
    .instructions = VornPixelCompiler::kMaxInstructions,
    // Loops are unrolled before they reach the assembler, which refuses any that is left.
    .loopDepth = 4,
    .minResultShift = -3,
    .maxResultShift = 3,
};

/// The values that an instruction word names without a source: 0, 1 and 0.5.
constexpr float kInlineConstants[] = {0.0f, 0.5f, 1.0f};
constexpr float kSeededConstants[] = {-1.0f, -0.5f, 0.125f, 0.25f, 0.5f, 0.0f, 1.0f, 2.0f, 4.0f, 8.0f};

constexpr UseRewrite kUseRewrites[] = {
    {MergeMoveIntoPrevious, Option::SimplifyMoves},
    {SimplifyMoveThatUserReads, Option::SimplifyMoves},
    {PropagateCopyIntoUser, Option::SimplifyMoves},
    {MergeSelectThatUserReads, Option::AlgebraicRewrites},
    {MergePartialWriteIntoPrevious, Option::MergePartialWrites},
};

bool IsInline(float value) { return value == 0.0f || value == 0.5f || value == 1.0f; }

/// The source of `add` that reads `mul` so that the two can be one multiply-add, or 0: read once, without the
/// absolute modifier, and only in channels that the multiply writes. An add that continues a previous value keeps it.
int FusableRead(const IRInst& add, const IRInst& mul) {
  const bool first = add.sourceDef(1) == &mul, second = add.sourceDef(2) == &mul;
  if (first == second) return 0;
  const int i = first ? 1 : 2;
  const IROperand& read = add.source(i);
  if (read.abs) return 0;
  for (int component : read.swizzle.components(add.sourceChannelUse(i, add.writtenChannels()))) {
    if (component >= kChannels || !mul.writtenChannels().has(component)) return 0;
  }
  return i;
}

/// A product whose every user adds it to something becomes a multiply-add in each of them: the unit rounds the
/// product and the sum as the two operations would. Each user must be a sum that a multiply-add can take, and must
/// read this product as one.
void FuseMultiplyAdd(IRInst& mul) {
  if (!mul.is(Op::MUL_V) || mul.clamp || mul.resultShift != 0 || mul.hasPrevValue() || mul.hasNoUses()) return;
  std::vector<IRInst*> users(mul.users().begin(), mul.users().end());
  std::sort(users.begin(), users.end(), [](const IRInst* a, const IRInst* b) { return a->id() < b->id(); });
  users.erase(std::unique(users.begin(), users.end()), users.end());
  if (!std::all_of(users.begin(), users.end(),
                   [&](const IRInst* add) { return IsFusableMulAdd(*add, false) && FusableRead(*add, mul) != 0; }))
    return;
  for (IRInst* add : users) {
    const int i = FusableRead(*add, mul);
    const IROperand read = add->source(i), other = add->source(3 - i);
    IROperand a = mul.source(1), b = mul.source(2);
    a.swizzle = ComposeSwizzle(a.swizzle, read.swizzle);
    b.swizzle = ComposeSwizzle(b.swizzle, read.swizzle);
    add->rebuildAs(Op::MULADD_V, {read.neg ? a.negated() : a, b, other});
  }
}

/// Whether source i of the instruction reads `value` in every channel that the instruction computes.
bool ReadsLiteral(const IRInst& inst, int i, float value) {
  const IRInst* def = inst.sourceDef(i);
  if (!def || !def->isLiteralConst() || def->dest.file == RegFile::ConstBuffer || inst.source(i).hasModifier())
    return false;
  for (int component : inst.source(i).swizzle.components(inst.sourceChannelUse(i, inst.writtenChannels()))) {
    const Literal literal = def->literal()[component];
    if (component >= kChannels || literal.type != LiteralType::Float || literal.asFloat() != value) return false;
  }
  return true;
}

/// A compare's set as a select on the sign of a difference: which operand comes first, whether the difference is
/// tested as -|d| (equality), and whether the select takes its first value where the test is not negative.
struct SetAsSelect {
  Op op;
  bool swapped;
  bool magnitude;
  bool firstWhereNotNegative;
};
constexpr SetAsSelect kSetsAsSelects[] = {
    {Op::SETGE_V, false, false, true},
    {Op::SETGT_V, true, false, false},
    {Op::SETE_V, false, true, true},
    {Op::SETNE_V, false, true, false},
};

/// A product of a set, or of a select of 1 and 0, with a value x becomes a select of x and 0, which saves the
/// multiply: cnd(c, 1, 0) * x is cnd(c, x, 0). A set that other instructions read keeps its own record. The select
/// keeps what the product continued in the channels it leaves.
bool FoldSelectIntoProduct(IRInst& mul) {
  if (!mul.is(Op::MUL_V, Op::MUL)) return false;
  FlowGraph& graph = mul.graph();
  for (int i = 1; i <= 2; ++i) {
    IRInst* def = mul.sourceDef(i);
    if (!def || def->hasPrevValue() || def->clamp || def->resultShift != 0 || def->predicate != PredicateMode::Always)
      continue;
    const IROperand read = mul.source(i);
    const IROperand x = read.neg ? mul.source(3 - i).negated() : mul.source(3 - i);
    const IROperand zero = graph.literals.operandFor(0.0f);
    const auto through = [&](IROperand operand) {
      operand.swizzle = ComposeSwizzle(operand.swizzle, read.swizzle);
      return operand;
    };
    if (def->is(Op::CNDE_V, Op::CNDGE_V, Op::CNDGT_V)) {
      const bool oneFirst = ReadsLiteral(*def, 2, 1.0f) && ReadsLiteral(*def, 3, 0.0f);
      const bool oneSecond = ReadsLiteral(*def, 2, 0.0f) && ReadsLiteral(*def, 3, 1.0f);
      if (!oneFirst && !oneSecond) continue;
      const IROperand test = through(def->source(1));
      mul.rebuildAs(def->op(), {test, oneFirst ? x : zero, oneFirst ? zero : x});
      return true;
    }
    const auto* set = std::find_if(std::begin(kSetsAsSelects), std::end(kSetsAsSelects),
                                   [&](const SetAsSelect& s) { return def->is(s.op); });
    if (set == std::end(kSetsAsSelects) || def->useCount() != 1) continue;
    const IROperand a = through(def->source(set->swapped ? 2 : 1)), b = through(def->source(set->swapped ? 1 : 2));
    IRInst* difference = graph.newValue(Op::ADD_V, {a, b.negated()}, mul.writtenChannels());
    difference->liveChannels = difference->writtenChannels();
    mul.block()->insertBefore(&mul, difference);
    const IROperand plain = graph.resultOf(difference, Swizzle::inPlace(mul.writtenChannels()));
    const IROperand test = set->magnitude ? plain.absolute().negated() : plain;
    mul.rebuildAs(Op::CNDGE_V, {test, set->firstWhereNotNegative ? x : zero, set->firstWhereNotNegative ? zero : x});
    return true;
  }
  return false;
}

}  // namespace

VornPixelCompiler::VornPixelCompiler(CompilerContext& context, DeviceClass deviceClass)
    : TargetCompiler(context, kVornPixelOpcodes), deviceClass_(deviceClass) {
  traits_ = kVornPixelTraits;
  limits_ = kVornPixelLimits;
  options_ = OptionSet::targetDefaults();
  options_.set(Option::FuseMultiplyAdds, true);
  options_.set(Option::PresubtractRewrites, true);
  options_.set(Option::SplitAlphaChannel, true);
  options_.set(Option::SplitAlphaExports, true);
  options_.set(Option::MergeDotProducts, true);
  targetInfo_ = context.hostMemory().make<VornPixelTargetInfo>(*this);
  companion_ = context.hostMemory().make<VornPixelPhaseTracker>();
}

void VornPixelCompiler::beginStage(ProgramKind kind) {
  stage = {};
  TargetCompiler::beginStage(kind);
}

BankSizes VornPixelCompiler::registerBanks() const { return {addressableRegisters(), 0, 0, 0}; }

/// One declaration for each group of channels of an interpolated input that share a usage. A program with more
/// inputs than the table holds is refused.
void VornPixelCompiler::declareInput(const InterfaceDeclaration& declaration) {
  vorn::vertex::Declaration declared{.usage = declaration.usage,
                                     .usageIndex = static_cast<uint8_t>(declaration.usageIndex),
                                     .value = static_cast<uint8_t>(declaration.reg)};
  declared.registers.fill(static_cast<uint8_t>(declaration.reg));
  for (int c = 0; c < kChannels; ++c) declared.swizzles[c] = static_cast<uint8_t>(declaration.swizzle[c]);
  declared.setMaskAndValid(static_cast<uint8_t>(declaration.channels.bits()), true);
  if (!stage.record.inputs.add(declared)) context().raiseError(CompileError::TooManyInputs);
}

/// Every channel that is read holds one value, and it is one of the three the word can name.
bool VornPixelCompiler::matchInlineConstant(LiteralVector& values, ChannelSet read) const {
  if (read.empty()) return false;
  const Literal first = values[read.first()];
  if (first.type != LiteralType::Float || !IsInline(first.asFloat())) return false;
  for (int c : read) {
    if (values[c].type != LiteralType::Float || values[c].asFloat() != first.asFloat()) return false;
  }
  values = Splat(Literal::ofFloat(first.asFloat() == 0 ? 0.0f : first.asFloat()));
  return true;
}

bool VornPixelCompiler::isInlineConstantValue(float value) const { return IsInline(value); }

std::span<const float> VornPixelCompiler::seedConstants() const { return kSeededConstants; }

std::span<const float> VornPixelCompiler::seedInlineConstants() const { return kInlineConstants; }

IRInst* VornPixelCompiler::findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) {
  const ChannelSet read = swizzle.positions();
  if (read.empty()) return nullptr;
  if (IRInst* inlined = graph.literals.findOrCreateInline(values, read)) {
    swizzle = Swizzle::inPlace(read);
    return inlined;
  }
  // Values that, held once each, only a triple the unit lacks would read are held in place.
  return graph.literals.findOrCreateKLiteral(values, read, swizzle, vorn_pixel::IsNativeSwizzle);
}

bool VornPixelCompiler::isNativeSwizzle(Swizzle swizzle) const { return vorn_pixel::IsNativeSwizzle(swizzle); }

/// A projected texture coordinate may read x, y and w of an interpolated input.
bool VornPixelCompiler::acceptSourceSwizzle(const IRInst&, int, Swizzle swizzle) const {
  return isNativeSwizzle(swizzle);
}

bool VornPixelCompiler::canRebindSource(const IRInst&, int, const IROperand&) const { return true; }

/// A texture instruction writes its whole destination.
bool VornPixelCompiler::mayRemaskInstruction(const IRInst& inst) const { return !inst.isTextureOp(); }

/// The operations that the legalisation and the encoding know, besides those with a code of their own.
bool VornPixelCompiler::acceptsOpcode(Op op) const {
  const vorn_pixel::Operation* operation = vorn_pixel::OperationOf(op);
  if (operation) return !vorn_pixel::IsUnifiedOnly(*operation) || isUnified();
  return TargetCompiler::acceptsOpcode(op);
}

void VornPixelCompiler::visitInstruction(IRInst& inst) {
  if (FoldSelectIntoProduct(inst)) ++inst.graph().rewriteCounts.foldedSelects;
  if (!inst.hasSingleUse() && inst.graph().isOptionEnabled(Option::FactorMultiplicands)) FactorCommonMultiplicand(inst);
  if (inst.graph().isOptionEnabled(Option::FuseMultiplyAdds)) {
    FuseMultiplyAdd(inst);
    if (!inst.isLive() || inst.hasNoUses()) return;
  }
  if (!inst.graph().isOptionEnabled(Option::Reassociate)) return;
  ReassociateSharedOperands(inst);
  if (inst.isLive()) MergeDuplicateOperations(inst);
}

/// A dynamic if can only run as straight-line code; one that cannot be flattened reaches the assembler, which
/// refuses it.
void VornPixelCompiler::afterPeephole(FlowGraph& graph) {
  if (context().flowControlMode() != FlowControlMode::NeverFlatten) ConvertIfsToSelects(graph);
}

bool VornPixelCompiler::mayFlattenIf(const IfHeaderBlock& header) const { return IsFlattenableIf(header); }

bool VornPixelCompiler::rewriteInstruction(IRInst& user, int i) { return RunUseRewrites(kUseRewrites, user, i); }

/// The interpolated inputs arrive in the first temporaries.
void VornPixelCompiler::assignInputRegisters(FlowGraph& graph) { AssignPixelInputRegisters(graph); }

void VornPixelCompiler::storeProgram(FlowGraph&, ShaderCompileOutput& output) { output.record = stage.record; }

}  // namespace vek::sc
