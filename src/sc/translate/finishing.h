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

/// For a program that also computes the outputs of further vertices: lists its exports as its outputs, and gives each
/// further vertex a placeholder for its copy of every one.
void ListOutputsForVertexCopies(FlowGraph& graph);

/// In each block, gathers the fetches addressed straight by a value that the hardware supplies: those with one address
/// and swizzle stand together behind the first of them, and are tied to it through the fetch-group register.
void GroupIndexedFetches(FlowGraph& graph);

/// In SSA form: each group's first fetch writes the value of its projection itself, and the ties are dropped.
void JoinFetchGroups(FlowGraph& graph);

}  // namespace vek::sc
