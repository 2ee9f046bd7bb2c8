#pragma once

#include <optional>
#include <span>

#include "sc/ir/instruction.h"
#include "sc/options.h"

/// The rewrites that the peephole walk offers each instruction: the opcode classes' own simplifications, the class
/// rewrites and the fold of a compare of a difference.
namespace vek::sc {

/// What one offer of an instruction knows: the user through which the walk reached it, and which rewrites may run.
struct SimplifyRequest {
  IRInst& inst;
  /// Null for a root.
  IRInst* user = nullptr;
  int source = 0;
  OptionSet options;
  /// Float results as the program computes them: no chain is rebalanced and no scale moves into a producer.
  bool strictFloat = true;
  int chainDepthLimit = 0;

  bool has(Option option) const { return options.has(option); }
};

/// One step of a class's list; it runs while each option that it names is on and `unless` is off.
struct SimplifyStep {
  bool (*run)(SimplifyRequest& request);
  std::optional<Option> option = {};
  std::optional<Option> also = {};
  std::optional<Option> unless = {};
  /// Only where float results may change: outside the strict mode.
  bool relaxedOnly = false;
  /// Once it applies, the class's later steps do not run.
  bool ends = false;
  /// It runs only while the compile has simplified fewer selects this way than the context's limit of them.
  bool budgeted = false;
};

/// The options of this compile that the steps ask for, found once for a walk.
OptionSet EnabledOptions(const FlowGraph& graph);
/// The request for an instruction of this compile.
SimplifyRequest RequestFor(IRInst& inst, IRInst* user, int source, const OptionSet& options);

/// Runs the steps of the instruction's class; true when the instruction changed.
bool SimplifyInstruction(SimplifyRequest& request);
/// The class rewrite that some classes have besides their steps; true when it applied.
bool RewriteInstruction(SimplifyRequest& request);
/// 0 >= x, where x selects or compares on a difference p - q, becomes a compare of p with q.
void FoldCompareOfDifference(IRInst& inst);

/// Whether `def` can be folded into `user` through source i: nothing else reads it and nothing modifies it.
bool IsPlainChainLink(const IRInst& user, int i, const IRInst& def);
/// Of a tree of one two-operand opcode in one block: the greatest depth below `node`, whose parent has `depth`. Each
/// node's `OperandsSwapped` flag comes to point at the side that holds the deepest node found.
int MeasureOpChainDepth(IRInst& node, int depth, IRInst*& deepest, int& maximum);
/// Rebalances a long chain of one associative opcode whose root is the request's instruction; true when it was one.
bool BalanceChain(SimplifyRequest& request);

}  // namespace vek::sc
