#pragma once

#include <optional>

namespace vek::sc {

class FlowGraph;
class IRInst;
class YoltTargetInfo;

/// Breaks ALU operations into single channels and copies operands until each instruction can issue on its own.
void LegalizeProgram(FlowGraph& graph, const YoltTargetInfo& machine);

/// Decides which of the ifs and loops that ask for it can be done by predication.
void SettleEmulatedControlFlow(FlowGraph& graph);

/// The element that a load, a store or a ring write names, where the compiler knows it.
std::optional<int> ConstantElementIndex(const IRInst& access);

}  // namespace vek::sc
