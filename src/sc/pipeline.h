#pragma once

#include "sc/options.h"

namespace vek::sc {

class FlowGraph;

/// The options of every pass and rewrite that may be left out: with all of them off the program must still come out
/// right, only slower.
OptionSet OptionalPasses();

/// Takes an empty graph from the request's IL to the code and the record in the compile's output.
void RunCompilePipeline(FlowGraph& graph);

}  // namespace vek::sc
