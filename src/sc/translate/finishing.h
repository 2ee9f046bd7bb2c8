#pragma once

namespace vek::sc {

class FlowGraph;

/// Gives a pixel program that exports nothing a black colour, and adapts the depth to the target.
void FinishPixelOutputs(FlowGraph& graph);

/// Splits the exports whose channels the target cannot send in one piece.
void SplitExportMasks(FlowGraph& graph);

/// Copies constants into temporaries until no instruction reads both the program's constants and the compiler's own.
void SplitMixedConstantSources(FlowGraph& graph);

/// Makes explicit what partial writes keep, and what stores follow.
void FinishTranslatedInstructions(FlowGraph& graph);

}  // namespace vek::sc
