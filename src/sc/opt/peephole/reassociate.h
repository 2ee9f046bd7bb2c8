#pragma once

namespace vek::sc {

class IRInst;

/// Regroups a chain of adds or of products, a + b + c, so that it shares its inner instruction with another chain
/// that adds or multiplies two of the same terms; true when it found such a chain.
bool ReassociateSharedOperands(IRInst& inst);
/// Every other add or product of the same two values becomes the instruction itself.
void MergeDuplicateOperations(IRInst& inst);
/// Moves an instruction up to where its last source is defined.
void HoistToEarliest(IRInst& inst);

}  // namespace vek::sc
