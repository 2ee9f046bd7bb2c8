#include "sc/pipeline.h"

#include "sc/ir/flow_graph.h"
#include "sc/translate/translate.h"

namespace vek::sc {

void RunCompilePipeline(FlowGraph& graph) {
  TranslateIlProgram(graph);
  if (graph.context().observer) graph.context().observer->afterPass("TranslateIlProgram", graph);
  graph.context().raiseError(CompileError::UnsupportedOperation);  // PENDING(sc/opt): the passes
}

}  // namespace vek::sc
