#pragma once

namespace vek::sc {

class EarlyRegisters;
class IRBlock;
class NodeIndex;

/// Puts the block's code into issue groups, behind its pseudo-instructions and in front of its test. With
/// `registers`, the values that die in the block get their registers on the way. `rewrites` counts the instructions
/// that the scheduler has rewritten to fill its groups, in this block and the ones before it. `index` serves the
/// blocks of one program in turn.
void ScheduleBlock(IRBlock& block, NodeIndex& index, EarlyRegisters* registers, int& rewrites);

}  // namespace vek::sc
