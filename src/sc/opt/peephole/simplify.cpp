/*
 * Runs the peephole steps that suit an instruction's opcode class and reports whether any of them
 * changed it. RequestFor builds the request from the instruction, the strict float mode, the chain
 * depth limit and the option set that EnabledOptions reads from the graph. SimplifyInstruction
 * walks the ordered list of the class, while RewriteInstruction tries the one separate step of the
 * class; both ask Allows first and then Apply. Apply keeps its counts on the flow graph, so the
 * budget for select rewrites is shared by all instructions of that graph.
 */
#include <algorithm>
#include <iterator>

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/steps.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

// The steps of each class in the order that they are tried. Those marked relaxed change float results in their last
// bits, and the target's strict mode keeps them off.
constexpr SimplifyStep kAddRows[] = {
    {.run = BooleanAdd, .ends = true},
    {.run = BalanceChain, .option = Option::AlgebraicRewrites, .relaxedOnly = true, .ends = true},
    {.run = ExchangeOperands, .option = Option::AlgebraicRewrites, .relaxedOnly = true, .ends = true},
    {.run = FuseProduct, .option = Option::AlgebraicRewrites, .ends = true},
    {.run = FuseSingleUseProduct,
     .option = Option::FuseSingleUseProducts,
     .also = Option::AlgebraicRewrites,
     .ends = true},
    {.run = ThreeTermAdd, .option = Option::ThreeTermAdd, .also = Option::AlgebraicRewrites, .ends = true},
    {.run = MoveScaleIntoMultiplyAdd, .option = Option::AlgebraicRewrites, .ends = true},
    {.run = ReassociateMultiplyAdd,
     .option = Option::ReassociateMultiplyAdds,
     .also = Option::Reassociate,
     .ends = true},
    {.run = DotPlusScalar, .option = Option::DotPlusScalar, .also = Option::AlgebraicRewrites, .ends = true},
};
constexpr SimplifyStep kMulRows[] = {
    {.run = BalanceChain, .option = Option::AlgebraicRewrites, .relaxedOnly = true, .ends = true},
    {.run = ExchangeOperands, .option = Option::AlgebraicRewrites, .relaxedOnly = true, .ends = true},
    {.run = DistributeUnitAdd, .option = Option::DistributeProducts, .also = Option::AlgebraicRewrites, .ends = true},
    {.run = ProductOfUnitDot, .option = Option::UnitDotProducts, .also = Option::AlgebraicRewrites, .ends = true},
    {.run = ProductOfExponentials,
     .option = Option::ProductOfExponentials,
     .also = Option::AlgebraicRewrites,
     .ends = true},
};
// MergeIntoDot and ExtendDot want different producers behind the third source, so a sum of three
// products takes two rewrites. In a·b + (c·d + e·f) the inner multiply-add first becomes a
// DOT2ADD_V with 0.0 added, and the outer one, which then reads that, can become a DOT3_V.
constexpr SimplifyStep kMulAddRows[] = {
    {.run = ScaleIntoProducer, .option = Option::AlgebraicRewrites, .relaxedOnly = true, .ends = true},
    {.run = ExchangeOperands, .option = Option::AlgebraicRewrites, .relaxedOnly = true, .ends = true},
    {.run = HalveDifference, .option = Option::AlgebraicRewrites, .ends = true},
    {.run = DropUnitFactor, .option = Option::AlgebraicRewrites, .ends = true},
    {.run = MergeIntoDot, .option = Option::MergeDotProducts, .also = Option::AlgebraicRewrites, .ends = true},
    {.run = ExtendDot, .option = Option::MergeDotProducts, .also = Option::AlgebraicRewrites, .ends = true},
};
constexpr SimplifyStep kMinMaxRows[] = {
    {.run = BalanceChain, .relaxedOnly = true, .ends = true},
    {.run = DetectClamp, .option = Option::DetectClamps, .ends = true},
    {.run = AbsoluteFromMinMax, .option = Option::AbsoluteFromMinMax},
};
constexpr SimplifyStep kIntChainRows[] = {{.run = BalanceChain, .relaxedOnly = true}};
// RewriteInstruction runs a single step and does not read `ends`, so it is left out here. The
// entry in the list below sets it, which keeps BalanceChain off an instruction that was just
// rewritten.
constexpr SimplifyStep kAndRewriteStep = {.run = FloatCompareFromMask};
constexpr SimplifyStep kAndRows[] = {{.run = FloatCompareFromMask, .ends = true},
                                     {.run = BalanceChain, .relaxedOnly = true}};
constexpr SimplifyStep kDot4Rows[] = {{.run = FactorOutOfDot, .option = Option::FactorOutOfDots}};
// Both steps can match dot3(x, x · r) with r replicated. FactorOutOfDot goes first and turns the
// product into a new dot; NormalisedDot gets what is left and reuses the dot3(x, x) that r was
// computed from.
constexpr SimplifyStep kDot3Rows[] = {{.run = FactorOutOfDot, .option = Option::FactorOutOfDots, .ends = true},
                                      {.run = NormalisedDot, .option = Option::NormalisedDots}};
constexpr SimplifyStep kKillRewriteStep = {.run = KillOfCompare, .option = Option::SimplifyKills};
constexpr SimplifyStep kKillRows[] = {{.run = KillOfSum, .option = Option::SimplifyKills, .ends = true},
                                      kKillRewriteStep};
constexpr SimplifyStep kSelectEqualRows[] = {
    {.run = ConstantCondition, .option = Option::ConstantConditions, .ends = true}, {.run = CanonicalSelect}};
constexpr SimplifyStep kSelectGreaterRows[] = {
    {.run = ConstantCondition, .option = Option::ConstantConditions, .ends = true}, {.run = CanonicalSelect}};
// The two budgeted steps draw on one count, so rewrites by SelectAgainstHalf leave fewer for
// NestedSelect.
constexpr SimplifyStep kSelectGreaterEqualRows[] = {
    {.run = ConstantCondition, .option = Option::ConstantConditions, .ends = true},
    {.run = AbsoluteFromSelect, .option = Option::AbsoluteFromSelect, .ends = true},
    {.run = SelectAgainstHalf, .option = Option::SelectAgainstHalf, .ends = true, .budgeted = true},
    {.run = NestedSelect, .option = Option::NestedSelects, .budgeted = true},
};
constexpr SimplifyStep kCompareRows[] = {{.run = CompareToSelect, .option = Option::CompareToSelect}};
constexpr SimplifyStep kIntEqualRewriteStep = {.run = EqualsTrue};
constexpr SimplifyStep kIntEqualRows[] = {kIntEqualRewriteStep};
constexpr SimplifyStep kBranchRewriteStep = {
    .run = FoldCompareIntoBranch, .option = Option::SimplifyLogarithms, .unless = Option::EmulatedControlFlow};
constexpr SimplifyStep kBranchRows[] = {kBranchRewriteStep,
                                        {.run = FoldSelectOfConstantsIntoBranch, .option = Option::SelectOfConstants},
                                        {.run = PredicateSettingForm, .option = Option::PredicateSettingForms}};
// CountExponentialPair is reached only when ConstantPower did not apply, for example for a power
// of 3. It returns false even when it counts a pair, so it never makes SimplifyInstruction report
// a change.
constexpr SimplifyStep kExpRows[] = {{.run = ConstantPower, .option = Option::SimplifyExponentials, .ends = true},
                                     {.run = CountExponentialPair, .option = Option::SimplifyExponentials}};
constexpr SimplifyStep kLodFetchRows[] = {{.run = FetchAtLevelZero}};

constexpr std::span<const SimplifyStep> kAddSteps = kAddRows, kMulSteps = kMulRows, kMulAddSteps = kMulAddRows,
                                        kMinMaxSteps = kMinMaxRows, kIntChainSteps = kIntChainRows,
                                        kAndSteps = kAndRows, kDot4Steps = kDot4Rows, kDot3Steps = kDot3Rows,
                                        kKillSteps = kKillRows, kSelectEqualSteps = kSelectEqualRows,
                                        kSelectGreaterSteps = kSelectGreaterRows,
                                        kSelectGreaterEqualSteps = kSelectGreaterEqualRows,
                                        kCompareSteps = kCompareRows, kIntEqualSteps = kIntEqualRows,
                                        kBranchSteps = kBranchRows, kExpSteps = kExpRows,
                                        kLodFetchSteps = kLodFetchRows, kNoSteps;
// With no routine to run, this is refused by Allows, so RewriteInstruction returns false for a
// class that has it and needs no null test on the pointer.
constexpr SimplifyStep kNoneRewrite{};
constexpr const SimplifyStep &kAndRewrite = kAndRewriteStep, &kKillRewrite = kKillRewriteStep,
                             &kIntEqualRewrite = kIntEqualRewriteStep, &kBranchRewrite = kBranchRewriteStep;

struct ClassRewrites {
  std::span<const SimplifyStep> steps;
  const SimplifyStep* rewrite;
};

// Each row of the .def file becomes one entry, and only its `steps` and `rewrite` columns are
// used: Add and None would give {kAddSteps, &kNoneRewrite}. RewritesOf indexes by the class value
// without a range check, so the rows must stand in the order of those values.
constexpr ClassRewrites kByClass[] = {
#define OP_CLASS(name, setUp, evaluate, evaluateDot, compareResult, extraCoordChannels, steps, rewrite, ...) \
  {k##steps##Steps, &k##rewrite##Rewrite},
#include "sc/ir/op_classes.def"
#undef OP_CLASS
};

const ClassRewrites& RewritesOf(const IRInst& inst) { return kByClass[static_cast<size_t>(ClassOf(inst.op()))]; }

using StepRoutine = bool (*)(SimplifyRequest&);
// The position of a routine here is its RewriteFamily value. The assertion below checks the number
// of entries, not their order.
constexpr StepRoutine kRoutineOf[] = {
#define VEK_REWRITE_FAMILY_ROUTINE(name) name,
    VEK_REWRITE_FAMILIES(VEK_REWRITE_FAMILY_ROUTINE)
#undef VEK_REWRITE_FAMILY_ROUTINE
};
static_assert(std::size(kRoutineOf) == kRewriteFamilies);

// Precondition: the routine is in kRoutineOf, as the search result is not tested. A routine used
// by several classes, such as BalanceChain, counts as one family.
RewriteFamily FamilyOf(StepRoutine routine) {
  const auto* found = std::find(std::begin(kRoutineOf), std::end(kRoutineOf), routine);
  return static_cast<RewriteFamily>(found - std::begin(kRoutineOf));
}

bool Allows(const SimplifyStep& step, const SimplifyRequest& request) {
  if (!step.run || (step.relaxedOnly && request.strictFloat)) return false;
  if ((step.option && !request.has(*step.option)) || (step.also && !request.has(*step.also))) return false;
  // The count is read afresh for each step, so a rewrite made a moment ago already weighs. With a
  // limit of 3, the third rewrite is still allowed and the fourth is refused.
  if (step.budgeted) {
    const FlowGraph& graph = request.inst.graph();
    if (graph.rewriteCounts.budgetedSelects >= graph.context().limits().selectRewrites) return false;
  }
  return !step.unless || !request.has(*step.unless);
}

/// Runs one step that `Allows`, and counts it when it applied.
bool Apply(const SimplifyStep& step, SimplifyRequest& request) {
  // Taken before the step runs, so that the counting does not depend on the state in which the
  // step leaves the instruction.
  FlowGraph& graph = request.inst.graph();
  if (!step.run(request)) return false;
  graph.rewriteCounts.count(FamilyOf(step.run));
  if (step.budgeted) ++graph.rewriteCounts.budgetedSelects;
  return true;
}

}  // namespace

// The result is a snapshot: an option that changes on the graph afterwards is not seen through it.
// The loop relies on the options being numbered from 0 without gaps.
OptionSet EnabledOptions(const FlowGraph& graph) {
  OptionSet options;
  for (int n = 0; n < OptionSet::kCount; ++n) {
    const auto option = static_cast<Option>(n);
    options.set(option, graph.isOptionEnabled(option));
  }
  return options;
}

SimplifyRequest RequestFor(IRInst& inst, IRInst* user, int source, const OptionSet& options) {
  const CompilerContext& context = inst.graph().context();
  return {.inst = inst,
          .user = user,
          .source = source,
          .options = options,
          .strictFloat = context.isStrictFloat(),
          .chainDepthLimit = context.limits().chainDepth};
}

bool SimplifyInstruction(SimplifyRequest& request) {
  bool changed = false;
  const Op op = request.inst.op();
  for (const SimplifyStep& step : RewritesOf(request.inst).steps) {
    // The list was chosen for the opcode at entry. A step may delete the instruction or give it
    // another opcode, as ConstantPower turns EXP into MOV_V, and the remaining steps would then
    // not fit it.
    if (!request.inst.isLive() || request.inst.op() != op) break;
    if (!Allows(step, request) || !Apply(step, request)) continue;
    changed = true;
    // Without `ends`, later steps still get their turn on the changed instruction, so one call can
    // apply several.
    if (step.ends) break;
  }
  return changed;
}

bool RewriteInstruction(SimplifyRequest& request) {
  const SimplifyStep& rewrite = *RewritesOf(request.inst).rewrite;
  return request.inst.isLive() && Allows(rewrite, request) && Apply(rewrite, request);
}

}  // namespace vek::sc
