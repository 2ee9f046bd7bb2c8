#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"

namespace vek::sc {

void ScheduleInstructions(FlowGraph& graph) {
  graph.context().raiseError(CompileError::UnsupportedOperation);  // PENDING(sc/opt/sched): the scheduler
}

void ReplacePhis(FlowGraph&) {}        // PENDING(sc/opt/regalloc): not reached before the scheduler exists
void AllocateRegisters(FlowGraph&) {}  // PENDING(sc/opt/regalloc): likewise

}  // namespace vek::sc
