#pragma once

namespace vek::sc {

class IRBlock;

/// Puts the block's code into issue groups, behind its pseudo-instructions and in front of its test.
void ScheduleBlock(IRBlock& block);

}  // namespace vek::sc
