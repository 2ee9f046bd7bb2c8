#pragma once

namespace vek::sc {

class FlowGraph;

/// Fills an empty graph from the request's IL, in register form and ready for SSA construction.
void TranslateIlProgram(FlowGraph& graph);

}  // namespace vek::sc
