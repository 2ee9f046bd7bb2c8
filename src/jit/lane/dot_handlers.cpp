// The handlers whose result is a sum over components: dot products, distance and length, face-forward and the
// matrix product, with the normalisation and reflection that build on them.
#include "jit/gen/math.h"
#include "jit/lane/sign_folding.h"
#include "jit/lane/translator.h"
#include "jit/state.h"

namespace vek::jit {
namespace {

using namespace x86;
using il::Opcode;

/// The sum over the first `n` places of a * b, in place order; an absent product (a constant 0) is left out.
bool DotSum(JitTranslator& t, const IlInstruction& ins, unsigned n, LaneOperand& sum, bool ieee = false) {
  bool any = false;
  for (unsigned p = 0; p < n; ++p) {
    LaneOperand x, y;
    if (!LoadLaneSource(t, ins, 0, p, x) || !LoadLaneSource(t, ins, 1, p, y)) return false;
    LaneOperand product = FoldedProduct(t, x, y, ieee);
    if (product.kind == ConstKind::Zero) continue;
    sum = any ? FoldedSum(t, sum, product) : product;
    any = true;
  }
  if (!any) {
    sum = ScratchLane(t);
    LaneOp(t, VecOp::Xor, sum, sum);
  }
  if (!sum.isRegister()) BindLaneDestination(t, sum);
  ApplyPendingNegate(t, sum);
  sum.kind = ConstKind::Ordinary;
  return true;
}

/// One value per lane, written to every component by its mode.
template <class Compute>
void Uniform(JitTranslator& t, const IlInstruction& ins, Compute&& compute) {
  t.flags |= kLazySign;
  LaneOperand value;
  if (compute(value)) StoreLaneResult(t, ins, value, 0xF);
  EndInstruction(t);
}

template <unsigned N>
void LaneDot(JitTranslator& t, const IlInstruction& ins) {
  Uniform(t, ins, [&](LaneOperand& r) { return DotSum(t, ins, N, r, il::IeeeProducts(ins.control)); });
}

void LaneDp2Add(JitTranslator& t, const IlInstruction& ins) {
  Uniform(t, ins, [&](LaneOperand& r) {
    LaneOperand addend;
    if (!DotSum(t, ins, 2, r) || !LoadLaneSource(t, ins, 2, 2, addend)) return false;
    r = FoldedSum(t, r, addend);
    if (!r.isRegister()) BindLaneDestination(t, r);
    ApplyPendingNegate(t, r);
    return true;
  });
}

/// The square root of the four-component dot of the difference, or of the first source alone.
void LaneLength(JitTranslator& t, const IlInstruction& ins, bool difference) {
  Uniform(t, ins, [&](LaneOperand& sum) {
    bool any = false;
    for (unsigned p = 0; p < 4; ++p) {
      LaneOperand a, b;
      if (!LoadLaneSource(t, ins, 0, p, a)) return false;
      if (difference) {
        if (!LoadLaneSource(t, ins, 1, p, b)) return false;
        b.negate = !b.negate;
        a = FoldedSum(t, a, b);
      }
      ApplyPendingNegate(t, a);
      BindLaneDestination(t, a);
      LaneOp(t, VecOp::Mul, a, a);
      a.kind = ConstKind::Ordinary;
      sum = any ? FoldedSum(t, sum, a) : a;
      any = true;
    }
    gen::GenSquareRoot(t, sum);
    return true;
  });
}

void LaneDist(JitTranslator& t, const IlInstruction& ins) { LaneLength(t, ins, true); }
void LaneLen(JitTranslator& t, const IlInstruction& ins) { LaneLength(t, ins, false); }

/// dot4(a, b) < 0 ? c : -c, per component.
void LaneFaceForward(JitTranslator& t, const IlInstruction& ins) {
  t.flags |= kLazySign;
  LaneOperand d;
  if (!DotSum(t, ins, 4, d)) return EndInstruction(t);
  // The mask of lanes where the dot is not negative flips c's sign there.
  gen::GenComparePredicate(t, d, Pool(t, PoolEntry::Zero), gen::kPredicateNotLess);
  LaneOp(t, VecOp::And, d, Pool(t, PoolEntry::SignMask));
  const uint32_t key = JitDecodeOperand(*t.state, JitOperandWord::Make(kTempFile, t.state->limits.tempRegCount - 29));
  AttachRegisterToKey(t.regs(), d, key);
  t.flags &= ~uint32_t{kLazySign};
  CombineEachComponent(t, ins, 2, key, VecOp::Xor);
}

/// Component c is the dot of the first source with row c, the rows being the registers from the second source's on.
void LaneMatrix(JitTranslator& t, const IlInstruction& ins) {
  const il::MatrixControl shape = il::MatrixControl::from(ins.control);
  const unsigned rows = shape.rows(), length = shape.rowLength();
  if (rows > 4 || ins.source[1].relative != JitRelative::None) return t.refuse();
  if (t.generators.matrixFast && t.generators.matrixFast(t, ins)) return EndInstruction(t);
  for (unsigned c = 0; c < 4; ++c) {
    const il::WriteMode mode = DestComponentMode(ins, c);
    if (mode == il::WriteMode::Zero || mode == il::WriteMode::One) {
      StoreLaneConstant(t, ins, mode == il::WriteMode::One, c);
      continue;
    }
    if (mode != il::WriteMode::Write || c >= rows) continue;
    IlInstruction row = ins;
    row.source[1].operand = ins.source[1].operand.withIndex(ins.source[1].operand.index() + c);
    t.flags |= kLazySign;
    LaneOperand value;
    if (!DotSum(t, row, length, value)) break;
    StoreLaneResult(t, ins, value, 1u << c);
    for (LaneRegisterEntry& entry : t.regs().entries) entry.uses = 0;
  }
  EndInstruction(t);
}

}  // namespace

void InstallDotHandlers(JitTranslator& t) {
  const auto set = [&](Opcode opcode, LaneHandler handler) { t.handlers[static_cast<unsigned>(opcode)] = handler; };
  set(Opcode::Dp2, LaneDot<2>);
  set(Opcode::Dp3, LaneDot<3>);
  set(Opcode::Dp4, LaneDot<4>);
  set(Opcode::Dp2Add, LaneDp2Add);
  set(Opcode::Dist, LaneDist);
  set(Opcode::Len, LaneLen);
  set(Opcode::FaceForward, LaneFaceForward);
  set(Opcode::Mmul, LaneMatrix);
}

}  // namespace vek::jit
