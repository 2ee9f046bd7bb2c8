#include "sc/ir/flow_graph.h"
#include "sc/translate/translate.h"

namespace vek::sc {

void TranslateIlProgram(FlowGraph& graph) {
  graph.context().raiseError(CompileError::UnsupportedOperation);  // PENDING(sc/translate): the translator
}

}  // namespace vek::sc
