#pragma once

#include "sc/opt/peephole/rewrites.h"

/// The steps of the opcode classes, which `simplify.cpp` lists by class. Each answers whether it changed the request's
/// instruction, and changes nothing when its pattern is not all there.
namespace vek::sc {

// Adds, products and multiply-adds.
bool BooleanAdd(SimplifyRequest& request);
bool FuseProduct(SimplifyRequest& request);
bool FuseSingleUseProduct(SimplifyRequest& request);
bool ThreeTermAdd(SimplifyRequest& request);
bool MoveScaleIntoMultiplyAdd(SimplifyRequest& request);
bool ReassociateMultiplyAdd(SimplifyRequest& request);
bool DotPlusScalar(SimplifyRequest& request);
bool DistributeUnitAdd(SimplifyRequest& request);
bool ScaleIntoProducer(SimplifyRequest& request);
bool HalveDifference(SimplifyRequest& request);
bool DropUnitFactor(SimplifyRequest& request);
bool ExchangeOperands(SimplifyRequest& request);

// Exponentials, dot products, minimums and maximums, fetches by level.
bool ConstantPower(SimplifyRequest& request);
/// Counts a pair of exponentials that `RewriteCounts::exponentialPairs` names; it changes nothing.
bool CountExponentialPair(SimplifyRequest& request);
bool ProductOfExponentials(SimplifyRequest& request);
bool ProductOfUnitDot(SimplifyRequest& request);
bool FactorOutOfDot(SimplifyRequest& request);
bool NormalisedDot(SimplifyRequest& request);
bool MergeIntoDot(SimplifyRequest& request);
bool ExtendDot(SimplifyRequest& request);
bool DetectClamp(SimplifyRequest& request);
bool AbsoluteFromMinMax(SimplifyRequest& request);
bool FetchAtLevelZero(SimplifyRequest& request);

// Kills, selects, compares and branches.
bool KillOfSum(SimplifyRequest& request);
bool KillOfCompare(SimplifyRequest& request);
bool ConstantCondition(SimplifyRequest& request);
bool CanonicalSelect(SimplifyRequest& request);
bool AbsoluteFromSelect(SimplifyRequest& request);
bool FoldSelectOfConstantsIntoBranch(SimplifyRequest& request);
bool PredicateSettingForm(SimplifyRequest& request);
bool SelectAgainstHalf(SimplifyRequest& request);
bool NestedSelect(SimplifyRequest& request);
bool CompareToSelect(SimplifyRequest& request);
bool FloatCompareFromMask(SimplifyRequest& request);
bool EqualsTrue(SimplifyRequest& request);
bool FoldCompareIntoBranch(SimplifyRequest& request);

}  // namespace vek::sc
