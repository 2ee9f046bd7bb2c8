#pragma once

#include <cstdint>

namespace vek::sc {

class FlowGraph;
class LoopHeaderBlock;

/// Whether unrolling the loop would make too much code: `size` is what the copies cost,
/// `instructionCount` the program that results, `bodyCost` one copy.
bool LoopExceedsUnrollLimits(const FlowGraph& graph, const LoopHeaderBlock& header, int64_t size,
                             int64_t instructionCount, int64_t bodyCost);

}  // namespace vek::sc
