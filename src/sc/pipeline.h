#pragma once

namespace vek::sc {

class FlowGraph;

/// Takes an empty graph from the request's IL to the code and the record in the compile's output.
void RunCompilePipeline(FlowGraph& graph);

}  // namespace vek::sc
