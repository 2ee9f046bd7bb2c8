#pragma once

namespace vek::sc {

class FlowGraph;
class IRInst;

/// The chains of adds and of products of a graph, found by the values that they read, so that a regrouping finds its
/// partner among the readers of a value that a long program reads all over without reading each of them. While one
/// lives, the regroupings of its graph use it and it follows the graph's changes; without one, each regrouping or
/// merge indexes the graph for itself.
class ChainIndex {
 public:
  explicit ChainIndex(FlowGraph& graph);
  ChainIndex(const ChainIndex&) = delete;
  ChainIndex& operator=(const ChainIndex&) = delete;
  ~ChainIndex();

  struct Tables;
  /// Built on first use, and brought up to date with what changed since the last use.
  Tables& tables();

 private:
  FlowGraph& graph_;
  Tables* tables_;
};

/// Regroups a chain of adds or of products, a + b + c, so that it shares its inner instruction with another chain
/// that adds or multiplies two of the same terms; true when it found such a chain.
bool ReassociateSharedOperands(IRInst& inst);
/// Every other add or product of the same two values becomes the instruction itself.
void MergeDuplicateOperations(IRInst& inst);
/// Moves an instruction up to where its last source is defined.
void HoistToEarliest(IRInst& inst);

}  // namespace vek::sc
