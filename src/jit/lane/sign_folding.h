// The sign and constant folding that several families of handlers share.
#pragma once

#include "jit/jit_instruction.h"
#include "jit/lane/lane_registers.h"
#include "jit/x86/x86_emitter.h"

namespace vek::jit {

struct JitTranslator;

/// a := a * b, where a is a private register; a lane where either factor is zero gets 0, whatever the other is.
void ZeroWinsMul(JitTranslator& t, LaneOperand& a, const LaneOperand& b);
/// a * b: a constant 0 is the product, a constant 1 or -1 leaves the other factor; the pending negations combine.
/// Unless `ieee`, zero times an infinity or a NaN is zero, as on the GPU's vertex units.
LaneOperand FoldedProduct(JitTranslator& t, LaneOperand a, LaneOperand b, bool ieee = false);
/// a + b with their pending negations folded into ADD or SUB; the result may keep a pending negation.
LaneOperand FoldedSum(JitTranslator& t, LaneOperand a, LaneOperand b);
/// MIN or MAX of r and s into r; with the NaN-aware option, or where the instruction asks for it, a NaN operand loses
/// to a number.
void LaneMinMaxCore(JitTranslator& t, LaneOperand& r, const LaneOperand& s, bool maximum, bool numbersWin = false);
/// Each written component of source `s`, combined by `op` with the per-lane value that a register caches under
/// `key`, goes to the destination; afterwards the key is forgotten.
void CombineEachComponent(JitTranslator& t, const IlInstruction& ins, unsigned s, uint32_t key, x86::VecOp op);

}  // namespace vek::jit
