#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"

namespace vek::sc {
namespace {

/// The same for every vertex: constants, and what a program holds before it reads anything.
bool IsShared(const IRInst& def) { return def.isDeclOrConstOp() && !def.is(Category::LoadVertex); }

/// A value of its own, named by its id as SSA form names values; an input's register is the original's alone.
IRInst* CopyBehind(IRInst& original) {
  IRInst* copy = original.clone();
  copy->flags.clear(InstFlag::FixedRegister);
  if (copy->hasUnpinnedRegDest()) copy->dest.number = copy->id();
  original.block()->insertAfter(&original, copy);
  return copy;
}

/// Whether some branch of the program goes by what a vertex reads. The copies only copy values, so they follow the
/// program's own vertex through its branches: their phis would choose by that vertex's inputs.
bool BranchesReadVertexInputs(const FlowGraph& graph) {
  std::vector<const IRInst*> work;
  std::unordered_set<const IRInst*> seen;
  for (IRBlock* block : graph.blocks()) {
    if (const auto* header = block->as<IfHeaderBlock>()) work.push_back(header->condition);
  }
  while (!work.empty()) {
    const IRInst* inst = work.back();
    work.pop_back();
    if (!seen.insert(inst).second) continue;
    if (inst->is(Category::LoadVertex)) return true;
    for (const IROperand& source : inst->sources()) {
      if (source.def()) work.push_back(source.def());
    }
  }
  return false;
}

/// Builds the copy of one output for one further vertex: every definition that the output depends on is copied behind
/// itself, once for each source that reads it, and the copies of vertex loads read that vertex. A phi is copied once:
/// a loop's values reach their own phis again, and every read of one phi is the same value.
class OutputCopier {
 public:
  OutputCopier(FlowGraph& graph, int vertex, bool branchesByVertex)
      : graph_(graph), vertex_(vertex), branchesByVertex_(branchesByVertex) {}

  /// The placeholder becomes the copy of the output, behind it.
  void copy(IRInst& output, IRInst& placeholder) {
    placeholder.copyFrom(output);
    placeholder.editIo().vertex = vertex_;
    output.block()->insertAfter(&output, &placeholder);
    work_.push_back({&output, &placeholder});
    while (!work_.empty()) {
      const auto [from, to] = work_.back();
      work_.pop_back();
      copySources(*from, *to);
    }
  }

 private:
  void copySources(const IRInst& from, IRInst& to) {
    for (int i = 1; i <= from.lastSource(); ++i) {
      IRInst* def = from.sourceDef(i);
      if (!def || IsShared(*def)) continue;
      if (def->isStoreOp() || def->isExport() || def->has(InstFlag::SideEffect))
        graph_.context().raiseError(CompileError::UnsupportedFeature);
      to.setSourceDef(i, copyOf(*def));
    }
  }

  IRInst* copyOf(IRInst& def) {
    if (def.isPhi() && branchesByVertex_) graph_.context().raiseError(CompileError::UnsupportedFeature);
    if (def.isPhi()) {
      if (const auto found = phis_.find(&def); found != phis_.end()) return found->second;
    }
    IRInst* made = CopyBehind(def);
    if (def.is(Category::LoadVertex)) made->editIo().vertex = vertex_;
    if (def.isPhi()) phis_[&def] = made;
    work_.push_back({&def, made});
    return made;
  }

  FlowGraph& graph_;
  const int vertex_;
  const bool branchesByVertex_;
  std::vector<std::pair<const IRInst*, IRInst*>> work_;
  std::unordered_map<const IRInst*, IRInst*> phis_;
};

}  // namespace

void ReplicateOutputsPerVertex(FlowGraph& graph) {
  VertexCopies& copies = graph.vertexCopies;
  const bool branchesByVertex = BranchesReadVertexInputs(graph);
  for (int k = 0; k < VertexCopies::kFurtherVertices; ++k) {
    for (size_t i = 0; i < copies.placeholders[k].size(); ++i) {
      IRInst& output = *copies.outputs[i];
      if (!output.isExport()) output.flags.clear(InstFlag::Keep | InstFlag::SideEffect);
      IRInst* placeholder = std::exchange(copies.placeholders[k][i], nullptr);
      if (placeholder) OutputCopier(graph, k + 1, branchesByVertex).copy(output, *placeholder);
    }
  }
}

}  // namespace vek::sc
