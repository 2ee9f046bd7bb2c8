#pragma once

/// The steps of the peephole pass that change the shape of the program, in the order in which it runs them.
namespace vek::sc {

class FlowGraph;
class IfHeaderBlock;

/// Lets a load read the store that last wrote what it reads, past stores to other elements, and drops a store
/// that a later one to the same element overwrites whole before anything reads it.
void ForwardMemoryValues(FlowGraph& graph);
/// Moves the work of an if into a later one on the same condition in the same stretch of code, so that one branch
/// serves both; the earlier if is left empty.
void MergeSameConditionIfs(FlowGraph& graph);
/// Moves each derivative of a pixel program, with what it is computed from, up to the start of the program where
/// all that it reads is known there.
void HoistDerivatives(FlowGraph& graph);
/// Moves derivatives that only one arm of an if reads into that arm, with what only they read into a block that runs
/// for the whole quad; every path round that block passes a block that mirrors it.
void SinkIntoIfArms(FlowGraph& graph);
/// Gives a while loop that counts a phi from a literal by a literal step up to a literal bound, tested at the top
/// of its body, the number of rounds that it runs as its count, and takes the test away; true when one changed.
bool ConvertCountedLoops(FlowGraph& graph);
/// Uses what each unrolled copy knows of its counter: reads of the constant file at a known index read that constant,
/// loads of a known element read what the stores to it wrote, integer selects on a known condition become moves, and
/// operations of known values become moves of their results.
void FoldUnrolledLoopValues(FlowGraph& graph);
/// Turns a diamond whose arms only choose between values into selects in front of it; true when it did.
bool ConvertIfToSelect(IfHeaderBlock& header);

}  // namespace vek::sc
