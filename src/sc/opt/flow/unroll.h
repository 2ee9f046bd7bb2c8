#pragma once

#include <cstdint>

namespace vek::sc {

class FlowGraph;
class LoopHeaderBlock;

/// Replaces a loop that runs a known number of times, without break or continue, by that many
/// copies of its body in a row, each reading the constants that its value of the loop counter
/// selects. A loop that never runs goes with its body. False when the loop stays as it was.
bool UnrollLoop(FlowGraph& graph, LoopHeaderBlock& header);

/// Whether unrolling the loop would make too much code: `size` is what the copies cost,
/// `instructionCount` the program that results, `bodyCost` one copy.
bool LoopExceedsUnrollLimits(const FlowGraph& graph, const LoopHeaderBlock& header, int64_t size,
                             int64_t instructionCount, int64_t bodyCost);

}  // namespace vek::sc
