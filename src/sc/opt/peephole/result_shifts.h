#pragma once

#include "sc/ir/channels.h"

namespace vek::sc {

class IRInst;

/// Whether every definition that supplies these channels of `def` to its one reader can scale its result by 2^shift
/// more.
bool CanAbsorbResultShift(const IRInst& def, int shift, ChannelSet channels);
/// Scales the result of every definition that supplies these channels of `def` by 2^shift more.
void AddResultShift(IRInst& def, int shift, ChannelSet channels);
/// Moves the result shifts of the add, product and multiply-add tree below `inst` into the operations that make its
/// operands, where the target takes them; true when `inst` is an add that gave its own shift away.
bool PushResultShiftIntoSources(IRInst& inst);

}  // namespace vek::sc
