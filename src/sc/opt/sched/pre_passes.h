#pragma once

namespace vek::sc {

class IRBlock;

/// While one unit bounds the block, takes the scalar factors and terms out of chains of vector products and sums and
/// combines them in single channels, which the other unit can do.
void RebalanceChains(IRBlock& block);

/// Orders the block's expression trees so that of two operands the one that needs more registers comes first.
void OrderByRegisterNeed(IRBlock& block);

}  // namespace vek::sc
