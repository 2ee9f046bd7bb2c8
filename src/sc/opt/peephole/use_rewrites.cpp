/*
 * Adapts rewrites of a defining instruction to callers that name a user and one of its sources;
 * all but the copy propagation look up the definition and pass that on.
 */
#include "sc/opt/peephole/use_rewrites.h"

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/copies.h"
#include "sc/opt/peephole/moves.h"
#include "sc/opt/peephole/partial_writes.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {

bool MergeMoveIntoPrevious(IRInst& user, int i) {
  IRInst* def = user.sourceDef(i);
  // A source may have no defining instruction, so that test comes first and the answer is then
  // false.
  return def && def->isMove() && MergeSameOpWithPrevious(*def);
}

bool MergePartialWriteIntoPrevious(IRInst& user, int i) {
  IRInst* def = user.sourceDef(i);
  return def && !user.graph().isOptionEnabled(Option::ScalarChannels) && MergeSameOpWithPrevious(*def);
}

bool SimplifyMoveThatUserReads(IRInst& user, int i) {
  IRInst* def = user.sourceDef(i);
  return def && def->isMove() && SimplifyMove(*def);
}

bool MergeSelectThatUserReads(IRInst& user, int i) {
  return user.graph().target().traits().allowsSelectMerge && MergeSingleChannelWithSelect(user.sourceDef(i));
}

bool PropagateCopyIntoUser(IRInst& user, int i) { return PropagateCopyToUser(user, i); }

}  // namespace vek::sc
