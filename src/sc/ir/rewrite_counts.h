#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::sc {

/// The families of rewrites that the opcode classes offer the peephole walk, one for each step of their lists.
#define VEK_REWRITE_FAMILIES(X)      \
  X(BooleanAdd)                      \
  X(BalanceChain)                    \
  X(ExchangeOperands)                \
  X(FuseProduct)                     \
  X(FuseSingleUseProduct)            \
  X(ThreeTermAdd)                    \
  X(MoveScaleIntoMultiplyAdd)        \
  X(ReassociateMultiplyAdd)          \
  X(DotPlusScalar)                   \
  X(DistributeUnitAdd)               \
  X(ScaleIntoProducer)               \
  X(HalveDifference)                 \
  X(DropUnitFactor)                  \
  X(ConstantPower)                   \
  X(ProductOfExponentials)           \
  X(ProductOfUnitDot)                \
  X(FactorOutOfDot)                  \
  X(NormalisedDot)                   \
  X(MergeIntoDot)                    \
  X(ExtendDot)                       \
  X(DetectClamp)                     \
  X(AbsoluteFromMinMax)              \
  X(FetchAtLevelZero)                \
  X(KillOfSum)                       \
  X(KillOfCompare)                   \
  X(ConstantCondition)               \
  X(CanonicalSelect)                 \
  X(AbsoluteFromSelect)              \
  X(SelectAgainstHalf)               \
  X(NestedSelect)                    \
  X(CompareToSelect)                 \
  X(FloatCompareFromMask)            \
  X(EqualsTrue)                      \
  X(FoldCompareIntoBranch)           \
  X(FoldSelectOfConstantsIntoBranch) \
  X(PredicateSettingForm)

enum class RewriteFamily : uint8_t {
#define VEK_REWRITE_FAMILY_ENUM(name) name,
  VEK_REWRITE_FAMILIES(VEK_REWRITE_FAMILY_ENUM)
#undef VEK_REWRITE_FAMILY_ENUM
};

inline constexpr size_t kRewriteFamilies = 0
#define VEK_REWRITE_FAMILY_COUNT(name) +1
    VEK_REWRITE_FAMILIES(VEK_REWRITE_FAMILY_COUNT)
#undef VEK_REWRITE_FAMILY_COUNT
    ;

/// What the peephole and the target rewrites of one compile did; the counts only grow. The select rewrites that take a
/// budget are also counted together, against the context's limit of them.
struct RewriteCounts {
  std::array<int, kRewriteFamilies> applied{};
  /// Single-channel exponentials of multiples of one logarithm, one the previous value of the other: only counted.
  int exponentialPairs = 0;
  int budgetedSelects = 0;
  /// Result scales handed down to what makes an operand.
  int pushedShifts = 0;
  /// Tests of ifs that became SETs for selects to read.
  int setsFromCompares = 0;
  /// Phis of ifs on a known condition that became moves of one arm's value, and those that became CNDE_V selects.
  int selectsAsMoves = 0;
  int selectsAsCndE = 0;
  /// Writes of one half of an output that took over the write of the other half.
  int mergedFixedWrites = 0;

  // What the Vorn pixel compiler did of its own.
  /// Products of a select of 1 and 0, or of a set, made a select of the other factor and 0.
  int foldedSelects = 0;
  /// Scaled moves that took no record: the value's own operation scales its result in their place.
  int forwardedMoves = 0;
  /// Sums and differences that their one reader computes on the way in, as a pre-subtract.
  int combinedPreSubtracts = 0;
  /// Pre-subtracts that were formed and put back because their reader could not take them.
  int refusedPreSubtracts = 0;
  /// Moves put in front of texture instructions and kills, for sources that they cannot read as they stand.
  int textureSourceMoves = 0;
  /// Texture instructions that ask the unit to keep what they fetch in its cache.
  int cachedFetches = 0;

  int of(RewriteFamily family) const { return applied[static_cast<size_t>(family)]; }
  void count(RewriteFamily family) { ++applied[static_cast<size_t>(family)]; }
};

}  // namespace vek::sc
