#include <deque>
#include <vector>

#include "sc/ir/block.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/rewrites.h"

// Long chains of one associative operation, and their rebalancing.
namespace vek::sc {
namespace {

/// Source i of `node` continues its chain.
bool ContinuesChain(const IRInst& node, int i) {
  const IRInst* def = node.sourceDef(i);
  return def && def->op() == node.op() && def->block() == node.block() && IsPlainChainLink(node, i, *def) &&
         node.sourceTag(i) == 0;
}

/// The first operand of a node on the way to the deepest node.
int FirstOperandIndex(const IRInst& node) { return node.has(InstFlag::OperandsSwapped) ? 2 : 1; }

/// The members along the way from the root to the deepest node, and the operands that each reads beside the next.
struct Chain {
  std::vector<IRInst*> members;
  std::vector<IROperand> leaves;
};

/// An operand that reads one component for `channel` only.
IROperand ReadForChannel(IROperand operand, int position, int channel) {
  const int component = operand.swizzle[position];
  operand.swizzle = Swizzle::replicate(component).restricted(ChannelSet::only(channel));
  return operand;
}

Chain FollowDeepestPath(IRInst& root, int channel) {
  Chain chain;
  IRInst* node = &root;
  int position = channel;
  for (;;) {
    chain.members.push_back(node);
    const int first = FirstOperandIndex(*node);
    const int other = 3 - first;
    if (!ContinuesChain(*node, first) || node->sourceDef(first)->writtenChannels().count() != 1) {
      chain.leaves.push_back(ReadForChannel(node->source(first), position, channel));
      chain.leaves.push_back(ReadForChannel(node->source(other), position, channel));
      return chain;
    }
    chain.leaves.push_back(ReadForChannel(node->source(other), position, channel));
    const int next = node->source(first).swizzle[position];
    node = node->sourceDef(first);
    position = next;
  }
}

}  // namespace

bool IsPlainChainLink(const IRInst& user, int i, const IRInst& def) {
  const IROperand& operand = user.source(i);
  return def.hasSingleFreeUse() && !def.hasResultModifier() && !def.hasPrevValue() && (user.isPhi() || !operand.neg) &&
         !operand.abs;
}

int MeasureOpChainDepth(IRInst& node, int parentDepth, IRInst*& deepest, int& maximum) {
  const int depth = parentDepth + 1;
  IRInst* a = node.sourceDef(1);
  IRInst* b = node.lastSource() >= 2 ? node.sourceDef(2) : nullptr;
  int depthA = depth, depthB = depth;
  if (a != b) {
    if (ContinuesChain(node, 1)) depthA = MeasureOpChainDepth(*a, depth, deepest, maximum);
    if (b && ContinuesChain(node, 2)) depthB = MeasureOpChainDepth(*b, depth, deepest, maximum);
    if (depthA != depth || depthB != depth) {
      node.flags.set(InstFlag::OperandsSwapped, depthA < depthB);
      return std::max(depthA, depthB);
    }
  }
  if (depth <= maximum) return maximum;
  deepest = &node;
  maximum = depth;
  node.flags.clear(InstFlag::OperandsSwapped);
  return depth;
}

// The root of the chain is the instruction whose user does not continue it. The chain's own order of operations is
// given up: its terms are combined in pairs, so that the longest way through it halves.
bool BalanceChain(SimplifyRequest& request) {
  IRInst& root = request.inst;
  if (root.numSources() != 2 || root.writtenChannels().count() != 1 || root.hasPrevValue()) return false;
  if (request.user && request.user->op() == root.op() && request.user->block() == root.block() &&
      IsPlainChainLink(*request.user, request.source, root))
    return false;
  IRInst* deepest = nullptr;
  int maximum = 0;
  MeasureOpChainDepth(root, 0, deepest, maximum);
  if (maximum < std::max(request.chainDepthLimit, 3)) return false;

  const int channel = root.writtenChannels().first();
  Chain chain = FollowDeepestPath(root, channel);
  std::deque<IROperand> terms(chain.leaves.begin(), chain.leaves.end());
  FlowGraph& graph = root.graph();
  // Every member but the root comes again right in front of it, where all the terms are defined.
  for (size_t n = chain.members.size() - 1; n >= 1; --n) {
    IRInst* member = chain.members[n];
    const IROperand a = terms.front();
    terms.pop_front();
    const IROperand b = terms.front();
    terms.pop_front();
    member->unlink();
    member->rebuildAs(member->op(), {a, b});
    member->dest.mask = WriteMask::only(channel);
    root.block()->insertBefore(&root, member);
    terms.push_back(graph.resultOf(member, Swizzle::replicate(channel).restricted(ChannelSet::only(channel))));
  }
  root.rebuildAs(root.op(), {terms[0], terms[1]});
  return true;
}

}  // namespace vek::sc
