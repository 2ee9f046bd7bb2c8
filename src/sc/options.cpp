/*
 * Builds the sets of pass switches that a compile starts from and adjusts the request's set by the
 * flags that came with it. The request's defaults start with everything on and take options away,
 * while the target's start empty and add a low range of numbers. A table ties each request flag to
 * the options it turns on or off and, for the flattening flags, to a flow control mode.
 * CompileOptions begins with the request's defaults, and applyRequestFlags then walks that table
 * over them.
 */
#include "sc/options.h"

#include <optional>

namespace vek::sc {
namespace {

using enum Option;

// The numbering of Option carries meaning here: whatever is numbered below this is on for each
// target by default. WriteExportsThrough, at 55, is the last of them, so a new option that a
// target must ask for needs a higher number.
constexpr int kFirstTargetSpecificOption = 56;

// One row of the table below. OptionSet has no constexpr constructor, so the rows are filled in
// during static initialization, and applyRequestFlags must not be called from another source
// file's static initializer.
struct FlagEffect {
  RequestFlag flag;
  OptionSet on;
  OptionSet off = {};
  // Empty means that the row leaves the mode as it stands.
  std::optional<FlowControlMode> mode = {};
};

// Both ways of flattening an if switch together. FlattenNever still turns them on and relies on
// the mode to hold them back, whereas NoIfFlattening turns them off as well.
const OptionSet kFlattening = {PredicateIfs, IfToSelect};

// In the order of application: a later row wins.
const FlagEffect kFlagEffects[] = {
    {RequestFlag::WholeQuadGradients, {WholeQuadGradients}},
    {RequestFlag::LowerGradientFetches, {LowerGradientFetches}},
    {RequestFlag::ClearUnusedCoordinates, {ClearUnusedCoordinates}},
    {RequestFlag::ResourceWorkaround, {ResourceWorkaround}},
    {RequestFlag::NoOutputPacking, {}, {PackOutputs}},
    {RequestFlag::NoLateLowering, {}, {LateLowering}},
    {RequestFlag::KeepVertexInputs, {KeepVertexInputs}},
    {RequestFlag::PositionOnly, {PositionOnly}},
    {RequestFlag::OmitPosition, {OmitPosition}},
    {RequestFlag::AllowSpilling, {AllowSpilling}},
    {RequestFlag::NoIfFlattening, {}, kFlattening, FlowControlMode::NeverFlatten},
    {RequestFlag::FlattenNever, kFlattening, {}, FlowControlMode::NeverFlatten},
    {RequestFlag::FlattenByCost, kFlattening, {}, FlowControlMode::ByCost},
    {RequestFlag::FlattenEagerly, kFlattening, {}, FlowControlMode::Eagerly},
    {RequestFlag::FlattenAlways, kFlattening, {}, FlowControlMode::AlwaysFlatten},
    {RequestFlag::NoDirectConstantReads, {}, {DirectConstantReads}},
    {RequestFlag::NoDistribution, {}, {DistributeProducts}},
    {RequestFlag::NoReassociation, {}, {SplitDotProducts, Reassociate}},
    {RequestFlag::InvariantResults,
     {},
     {SimplifyValues, ForwardMoves, AlgebraicRewrites, MergePartialWrites, PresubtractRewrites, DotPlusScalar,
      RebalanceChains, SplitDotProducts, PairMultiplyAdds}},
    {RequestFlag::PositionExportLast, {PositionExportLast}},
    {RequestFlag::TrailingAluClause, {TrailingAluClause}},
    {RequestFlag::ConstantsThroughTextureCache, {ConstantsThroughTextureCache}},
    {RequestFlag::RemapIntConstants, {RemapIntConstants}},
    {RequestFlag::PresetVertexInputs, {PresetVertexInputs}},
    {RequestFlag::MergeSpecialExports, {MergeSpecialExports}},
    {RequestFlag::MinimiseRegisters, {MinimiseRegisters}},
    {RequestFlag::MaximiseParallelism, {MaximiseParallelism}},
    {RequestFlag::NoReordering, {}, {ReorderInstructions}},
    {RequestFlag::NoEarlyRegisters, {}, {EarlyRegisters}},
    {RequestFlag::ScalarChannels, {ScalarChannels}},
    {RequestFlag::NoPartialFolding, {}, {PartialFolding}},
    {RequestFlag::OrderByRegisterNeed, {OrderByRegisterNeed}},
    {RequestFlag::ArraysInRegisters, {ArraysInRegisters}},
    {RequestFlag::ExpandDotProducts, {ExpandDotProducts}},
    {RequestFlag::NoLoopUnrolling, {}, {UnrollLoops}},
    {RequestFlag::SingleChannelResources, {SingleChannelResources}},
    {RequestFlag::DeviceWorkaroundA, {DeviceWorkaroundA}},
    {RequestFlag::CheckDeviceFeatures, {CheckDeviceFeatures}},
    {RequestFlag::DeviceWorkaroundB, {DeviceWorkaroundB}},
    {RequestFlag::DeviceWorkaroundC, {DeviceWorkaroundC}},
    {RequestFlag::RelaxedFloat, {RelaxedFloat}},
    {RequestFlag::NoDerivativeHoisting, {NoDerivativeHoisting}},
    {RequestFlag::DeriveThreadIds, {DeriveThreadIds}},
    {RequestFlag::NativeThreadIds, {NativeThreadIds}},
};

}  // namespace

OptionSet OptionSet::requestDefaults() {
  OptionSet options;
  // Sets all 144 bits, those without an enumerator included. A new option is therefore on for each
  // request unless it is added to the list below.
  options.bits_.set();
  // Some of these have a row in kFlagEffects that turns them on, such as RelaxedFloat. Others,
  // such as FuseMultiplyAdds, have none, so no request flag brings them back.
  options.disable({DropConstantDefinitions,
                   RelaxedFloat,
                   RemapIntConstants,
                   ReuseMatchingChannels,
                   ConstantsThroughMix,
                   ExpandDotProducts,
                   ForwardInterpolants,
                   PackChannels,
                   NoDerivativeHoisting,
                   MinimiseRegisters,
                   MaximiseParallelism,
                   NoPriorityVeto,
                   ScalarChannels,
                   RelocateWChannel,
                   FuseMultiplyAdds,
                   LateLowering,
                   KeepVertexInputs,
                   EarlyTextureKill,
                   EmulatedControlFlow,
                   PairMultiplyAdds,
                   TrailingAluClause,
                   ConstantsThroughTextureCache,
                   PositionExportLast,
                   WholeQuadGradients,
                   LowerGradientFetches,
                   ClearUnusedCoordinates,
                   ResourceWorkaround,
                   PositionOnly,
                   OmitPosition,
                   PresetVertexInputs,
                   MergeSpecialExports,
                   SpillInputs,
                   PackSpills,
                   SingleChannelResources,
                   DeviceWorkaroundA,
                   CheckDeviceFeatures,
                   DeviceWorkaroundB,
                   DeviceWorkaroundC,
                   BlockLocalStoreWaits,
                   DeriveThreadIds,
                   NativeThreadIds});
  return options;
}

OptionSet OptionSet::targetDefaults() {
  OptionSet options;
  // Sets bits 0 to 55. Since an option needs both sides, UnrollLoops (5) is on in both defaults,
  // RelaxedFloat (2) waits for the request, and InlineFloats (58) waits for the target.
  for (int n = 0; n < kFirstTargetSpecificOption; ++n) options.bits_.set(n);
  return options;
}

// Changes the current settings without resetting them first, so a second call adds to what the
// first one left.
void CompileOptions::applyRequestFlags(const RequestFlags& flags) {
  for (const FlagEffect& effect : kFlagEffects) {
    if (!flags.test(static_cast<size_t>(effect.flag))) continue;
    // With NoIfFlattening and FlattenAlways both given, the first row clears the two flattening
    // options and sets NeverFlatten; the later row sets them again and leaves AlwaysFlatten.
    enabled.enable(effect.on);
    enabled.disable(effect.off);
    flowControlMode = effect.mode.value_or(flowControlMode);
  }
}

}  // namespace vek::sc
