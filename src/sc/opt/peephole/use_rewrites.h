#pragma once

namespace vek::sc {

class IRInst;

// The rewrites of moves and partial writes that the targets list among the steps they try on each use of a value
// (`UseRewrite`). Each takes the user and the source that reads the value, and is true when it changed anything.

/// A move that the user reads merges with the partial write in front of it.
bool MergeMoveIntoPrevious(IRInst& user, int i);
/// Any partial write that the user reads merges with the one in front of it, unless channels are kept apart.
bool MergePartialWriteIntoPrevious(IRInst& user, int i);
bool SimplifyMoveThatUserReads(IRInst& user, int i);
/// A partial move that the user reads, and the value it continues, become one select when either writes one channel,
/// on a target that allows it.
bool MergeSelectThatUserReads(IRInst& user, int i);
bool PropagateCopyIntoUser(IRInst& user, int i);

}  // namespace vek::sc
