#pragma once

#include <string>

namespace vek::sc {

class FlowGraph;
class IRInst;

/// `%7 R7.xy__ = ADD_V_sat -%5.zw__, (1, 2, _, _) over %3`
std::string ToString(const IRInst& inst);
std::string ToString(const FlowGraph& graph);

}  // namespace vek::sc
