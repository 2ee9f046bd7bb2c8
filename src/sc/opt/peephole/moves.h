#pragma once

namespace vek::sc {

class IRInst;

/// Lets the definitions that a move reads clamp and scale their own results, so that the move only copies; nothing
/// changes unless every one of them can.
void PushResultModifiersIntoDefs(IRInst& move);
/// Lets the definitions that a move reads take its source's sign and absolute value; false, with nothing changed,
/// when one of them cannot.
bool PushSourceModifiersIntoDefs(IRInst& move);
/// While w is kept apart, a move that broadcasts one component of an operation has the operation compute that
/// component in every channel that the move writes, the move's clamp and scale with it; a copy of the operation where
/// others read it too. The move then only copies. True when it did.
bool VectorizeReplicatedMove(IRInst& move);
/// A move of the one channel that an operation nobody else reads computes becomes that operation, computing in the
/// move's channel; true when it did.
bool FoldMoveIntoDefinition(IRInst& move);
/// Cleans a move (or the move that a MIX reads) up so that it only copies; true when a fetch took its swizzle.
bool SimplifyMove(IRInst& move);
/// A texture fetch that only source i of `user` reads returns its channels where the user reads them, so that the
/// user's swizzle of it becomes the identity. True when the fetch could take the swizzle.
bool FoldSwizzleIntoTextureFetch(IRInst& user, int i);

}  // namespace vek::sc
