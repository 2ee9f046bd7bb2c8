#pragma once

namespace vek::sc {

class IRBlock;

/// Cuts the if or loop from `header` to `end` out of the graph, with all that it holds, and joins
/// the blocks on either side.
void RemoveStructure(IRBlock* header, IRBlock* end);

}  // namespace vek::sc
