#pragma once

#include <bitset>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "sc/compile_request.h"

namespace vek::sc {

/// The switches of the passes. One is on only when both the request and the target have it on.
enum class Option : uint8_t {
  DropConstantDefinitions = 0,
  FoldConstantBranches = 1,
  RelaxedFloat = 2,
  UnrollBeforeSsa = 3,
  RemapIntConstants = 4,
  UnrollLoops = 5,
  RemoveSinglePassLoops = 6,
  PropagateCopies = 7,
  FoldMoveSources = 8,
  ValueNumbering = 9,
  ReuseMatchingChannels = 10,
  SimplifyValues = 11,
  BranchFacts = 12,
  ResolveConstantIndexes = 13,
  ConstantsThroughMix = 14,
  NormaliseAdds = 15,
  FoldConstantIfs = 16,
  ExpandDotProducts = 17,
  DivideByConstants = 18,
  HoistInvariants = 19,
  ChannelLiveness = 20,
  ForwardInterpolants = 21,
  RemoveDeadCode = 22,
  PackChannels = 23,
  PeepholeSimplify = 24,
  ForwardMoves = 25,
  Reassociate = 26,
  FactorMultiplicands = 27,
  RemoveRedundantPhis = 28,
  PlaceDerivatives = 29,
  NoDerivativeHoisting = 30,
  IfToSelect = 31,
  FoldUnrolledLoops = 32,
  Peephole = 33,
  SimplifyMoves = 34,
  AlgebraicRewrites = 35,
  MergePartialWrites = 36,
  SimplifyExponentials = 37,
  ConvertCountedLoops = 38,
  UnrollInSsa = 40,
  RemoveEmptyControlFlow = 41,
  InvertEmptyIfs = 42,
  EarlyPositionExport = 43,
  ReorderInstructions = 44,
  EarlyRegisters = 45,
  ShareEarlyRegisters = 46,
  SplitDotProducts = 47,
  MoveResultChannels = 48,
  RecordGroups = 49,
  MinimiseRegisters = 50,
  MaximiseParallelism = 51,
  NoPriorityVeto = 52,
  ReclaimArenas = 53,
  DistributeProducts = 54,
  /// The instructions that compute an exported value write the output themselves, where the target lets them.
  WriteExportsThrough = 55,
  GroupIndexedFetches = 57,
  InlineFloats = 58,
  SplitAlphaChannel = 59,
  SplitAlphaExports = 60,
  ScalarChannels = 61,
  ScalarExports = 62,
  RelocateWChannel = 63,
  PairAdds = 64,
  FuseMultiplyAdds = 65,
  LateLowering = 66,
  FoldFetchSwizzles = 67,
  PresubtractRewrites = 68,
  MixLowering = 69,
  DotPlusScalar = 70,
  FactorOutOfDots = 71,
  RangeKills = 72,
  ValidPixelMode = 73,
  KeepVertexInputs = 74,
  PackOutputs = 75,
  EarlyTextureKill = 76,
  TrimInterpolants = 77,
  RebalanceChains = 78,
  OrderByRegisterNeed = 79,
  EmulatedControlFlow = 80,
  MergePredicateRestores = 81,
  DirectConstantReads = 82,
  PartialFolding = 84,
  PairMultiplyAdds = 85,
  GroupPinnedInstructions = 86,
  AllowSpilling = 87,
  PredicateIfs = 89,
  FoldPops = 90,
  ClausePushAndPop = 91,
  MergeAluClauses = 92,
  TrailingAluClause = 93,
  ConstantsThroughTextureCache = 94,
  PositionExportLast = 95,
  WholeQuadGradients = 96,
  LowerGradientFetches = 97,
  ClearUnusedCoordinates = 98,
  ResourceWorkaround = 99,
  PositionOnly = 100,
  OmitPosition = 101,
  ForwardMemoryValues = 102,
  PresetVertexInputs = 103,
  MergeSpecialExports = 104,
  SpillInputs = 105,
  ArraysInRegisters = 106,
  PairRingExports = 107,
  GroupExports = 108,
  PackSpills = 109,
  MergeIndexedAccesses = 110,
  ThreeTermAdd = 111,
  FuseSingleUseProducts = 112,
  ReassociateMultiplyAdds = 113,
  UnitDotProducts = 114,
  ProductOfExponentials = 115,
  MergeDotProducts = 116,
  SimplifyKills = 117,
  SimplifyLogarithms = 118,
  ConstantConditions = 119,
  DetectClamps = 120,
  NormalisedDots = 121,
  AbsoluteFromSelect = 122,
  AbsoluteFromMinMax = 123,
  CompareToSelect = 124,
  SelectAgainstHalf = 125,
  NestedSelects = 126,
  SelectOfConstants = 127,
  PredicateSettingForms = 128,
  SingleChannelResources = 129,
  DeviceWorkaroundA = 130,
  CheckDeviceFeatures = 131,
  DeviceWorkaroundB = 132,
  DeviceWorkaroundC = 133,
  BlockLocalStoreWaits = 134,
  DeriveThreadIds = 135,
  NativeThreadIds = 136,
  /// A math result that the next instructions read goes to the second bank, and its operation into a vector
  /// operation's instruction.
  PackScalarPairs = 137,
};

class OptionSet {
 public:
  static constexpr int kCount = 144;

  OptionSet() = default;
  OptionSet(std::initializer_list<Option> options) { enable(options); }
  explicit OptionSet(std::span<const Option> options) {
    for (Option option : options) set(option, true);
  }

  /// What every request starts from.
  static OptionSet requestDefaults();
  /// What every target starts from: the machine-independent options on, the others off.
  static OptionSet targetDefaults();

  bool has(Option option) const { return bits_.test(static_cast<size_t>(option)); }
  void set(Option option, bool on) { bits_.set(static_cast<size_t>(option), on); }
  void enable(const OptionSet& others) { bits_ |= others.bits_; }
  void enable(std::initializer_list<Option> options) {
    for (Option option : options) set(option, true);
  }
  void disable(const OptionSet& others) { bits_ &= ~others.bits_; }
  void keepOnly(const OptionSet& others) { bits_ &= others.bits_; }

 private:
  std::bitset<kCount> bits_;
};

/// Value numbering and its rewrites.
inline constexpr Option kValueNumberingOptions[] = {
    Option::ValueNumbering,         Option::ReuseMatchingChannels, Option::SimplifyValues, Option::BranchFacts,
    Option::ResolveConstantIndexes, Option::ConstantsThroughMix,   Option::NormaliseAdds,  Option::FoldConstantIfs,
    Option::ExpandDotProducts,      Option::DivideByConstants,
};

/// The passes that change the flow: unrolling in SSA form, if-to-select, derivative placement and store-to-load
/// forwarding.
inline constexpr Option kFlowPassOptions[] = {
    Option::ConvertCountedLoops, Option::UnrollInSsa,      Option::FoldUnrolledLoops,
    Option::IfToSelect,          Option::PlaceDerivatives, Option::ForwardMemoryValues,
};

/// The peephole rewrites: moves, copies and partial writes, algebra and reassociation, exponentials, fetch swizzles,
/// kills and branches on compares, normalised dot products.
inline constexpr Option kPeepholeRewriteOptions[] = {
    Option::ForwardMoves,          Option::Reassociate,
    Option::SimplifyMoves,         Option::AlgebraicRewrites,
    Option::MergePartialWrites,    Option::SimplifyExponentials,
    Option::DistributeProducts,    Option::FoldFetchSwizzles,
    Option::FuseSingleUseProducts, Option::ReassociateMultiplyAdds,
    Option::SimplifyKills,         Option::SimplifyLogarithms,
    Option::NormalisedDots,
};

/// When an if may be flattened into straight-line code.
enum class FlowControlMode : uint8_t { NeverFlatten, ByCost, Eagerly, AlwaysFlatten };

/// Bounds on how often a rewrite may fire, for narrowing down a fault to one of them.
struct TuningLimits {
  int copyPropagations = INT_MAX;
  int redundantPhis = INT_MAX;
  int coalescingRounds = INT_MAX;
  int coalescedCopies = INT_MAX;
  int allocationRetries = 32;
  /// Of the copies that unrolling one loop makes.
  int unrolledSize = INT_MAX;
  int storeBurst = 4;
  /// Of the instructions that the scheduler rewrites to fill its groups.
  int scheduleRewrites = INT_MAX;
  /// Of the instructions that value numbering rewrites, of those that it replaces by an equal
  /// earlier value, and of the MIX sources that it rewrites.
  int valueRewrites = INT_MAX;
  int valueNumberReuses = INT_MAX;
  int mixRewrites = INT_MAX;
  /// The shortest chain of one associative operation that the peephole pass rebalances.
  int chainDepth = 4;
  /// Of the ifs whose arms run one after the other, their results chosen by selects or by predicates.
  int flattenedIfs = INT_MAX;
  /// Of the MIX instructions that the rewrites make.
  int mixes = INT_MAX;
  /// Of the selects against one half and the nested selects that the peephole rewrites simplify.
  int selectRewrites = INT_MAX;
};

/// The request's side of the options.
struct CompileOptions {
  OptionSet enabled = OptionSet::requestDefaults();
  FlowControlMode flowControlMode = FlowControlMode::ByCost;

  void applyRequestFlags(const RequestFlags& flags);
};

}  // namespace vek::sc
