#include <algorithm>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

void RunRegisterHooks(FlowGraph& graph) {
  TargetCompiler& target = graph.target();
  if (graph.isVertex()) {
    target.assignVertexInputs(graph);
    target.assignOutputRegisters(graph);
  } else if (graph.isPixel()) {
    target.assignInputRegisters(graph);
  }
}

IRInst* NewAllocation(FlowGraph& graph, Op op, RegFile file, size_t exports) {
  IRInst* alloc = graph.newInst(op);
  alloc->setDest(file, 0);
  alloc->setExtraCount(std::max(static_cast<int>(exports) - 1, 0));
  return alloc;
}

IRInst* NewParameterAllocation(FlowGraph& graph, size_t exports) {
  const Op op = graph.isPixel() ? Op::IR_ALLOC_COLOR : Op::IR_ALLOC_INTERP;
  return graph.exports.allocation = NewAllocation(graph, op, RegFile::ParameterAlloc, exports);
}

IRInst* NewPositionAllocation(FlowGraph& graph, size_t exports) {
  return graph.exports.positionAllocation = NewAllocation(graph, Op::IR_ALLOC_POS, RegFile::PositionAlloc, exports);
}

/// Both allocations open the EXIT block, and each export waits for that of its class.
void AllocateByClass(FlowGraph& graph, const std::vector<IRInst*>& positions, const std::vector<IRInst*>& parameters) {
  graph.exit()->insertAfterPhis(NewParameterAllocation(graph, parameters.size()));
  graph.exit()->insertAfterPhis(NewPositionAllocation(graph, positions.size()));
  for (IRInst* inst : positions) inst->appendSource(graph.exports.positionAllocation);
  for (IRInst* inst : parameters) inst->appendSource(graph.exports.allocation);
}

}  // namespace

void AllocateExports(FlowGraph& graph) {
  RunRegisterHooks(graph);

  std::vector<IRInst*> positions, parameters;
  for (IRInst* inst : graph.exit()->instructions()) {
    if (inst->isExport()) (RegFileIsPositionLike(inst->dest.file) ? positions : parameters).push_back(inst);
  }
  AllocateByClass(graph, positions, parameters);
  graph.flags.set(GraphFlag::ExportsAllocated);
  graph.target().finishExportAllocation(graph);
}

}  // namespace vek::sc
