#pragma once

#include <vector>

namespace vek::sc {

class FlowGraph;
class IRInst;

/// The sources of an instruction in the order that the walks visit them: those with few uses first, as they are the
/// ones that a rewrite can absorb; the last source first where two have as many.
std::vector<int> RewriteVisitOrder(const IRInst& inst);

/// Offers every instruction that the roots reach, after all that it reads, to the target's visit and to the
/// simplifications of its opcode class.
void SimplifyInPostOrder(FlowGraph& graph);
/// Offers every instruction, after all that it reads, to the compare-of-difference fold, the target's rewrite of each
/// of its uses and its class's own rewrite.
void PeepholeRewrite(FlowGraph& graph);

}  // namespace vek::sc
