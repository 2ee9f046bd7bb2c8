#pragma once

namespace vek::sc {

class IRInst;

/// A partial write whose previous value applies the same operation to the same values, in other channels, computes
/// those channels itself; true when it took them over.
bool MergeSameOpWithPrevious(IRInst& inst);

}  // namespace vek::sc
