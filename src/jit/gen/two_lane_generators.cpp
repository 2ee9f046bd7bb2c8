// The two-lane generators: each lane register is one MMX register that holds a component of two vertices, computed
// with the packed-float instructions. Those have no division, and neither infinities, NaNs nor denormals, so the set
// has no reciprocals: the instructions that need them leave the stage to the interpreter, which keeps its values.
#include "jit/gen/generators.h"
#include "jit/gen/math.h"

namespace vek::jit::gen {

using namespace x86;

namespace {

void Invert(JitTranslator& t, const LaneOperand& mask) { Emit(t, Op::MmxPxor, mask, Pool(t, PoolEntry::AllOnes)); }

/// `into` becomes the whole number that each lane of `value` truncates to; values of 2^24 and beyond keep themselves,
/// as they are whole already and the conversion would saturate them.
void TwoLaneTruncate(JitTranslator& t, const LaneOperand& into, const LaneOperand& value) {
  LaneOperand large = ScratchLane(t);
  Emit(t, Op::Pf2id, into, value);
  Emit(t, Op::Pi2fd, into, into);
  LaneOp(t, VecOp::Move, large, value);
  Emit(t, Op::MmxPand, large, Pool(t, PoolEntry::AbsMask));
  Emit(t, Op::Pfcmpge, large, Pool(t, PoolEntry::F2Pow24));
  // into = large ? value : into.
  Emit(t, Op::MmxPxor, into, value);
  Emit(t, Op::MmxPandn, large, into);
  Emit(t, Op::MmxPxor, large, value);
  LaneOp(t, VecOp::Move, into, large);
  Release(t, large);
}

/// `into` becomes floor(value): the truncation, less 1.0 where it lies above the value.
void TwoLaneFloor(JitTranslator& t, const LaneOperand& into, const LaneOperand& value) {
  TwoLaneTruncate(t, into, value);
  LaneOperand above = ScratchLane(t);
  LaneOp(t, VecOp::Move, above, into);
  Emit(t, Op::Pfcmpgt, above, value);
  Emit(t, Op::MmxPand, above, Pool(t, PoolEntry::One));
  Emit(t, Op::Pfsub, into, above);
  Release(t, above);
}

void TwoLaneFraction(JitTranslator& t, LaneOperand& value) {
  LaneOperand floor = ScratchLane(t);
  TwoLaneFloor(t, floor, value);
  Emit(t, Op::Pfsub, value, floor);
  Release(t, floor);
}

void TwoLaneCompareMask(JitTranslator& t, LaneOperand& a, const LaneOperand& b, il::Relation relation) {
  // Without NaNs each relation is one compare or the inverse of one.
  switch (relation) {
    case il::Relation::Equal: return Emit(t, Op::Pfcmpeq, a, b);
    case il::Relation::NotEqual: Emit(t, Op::Pfcmpeq, a, b); return Invert(t, a);
    case il::Relation::GreaterEqual: return Emit(t, Op::Pfcmpge, a, b);
    case il::Relation::Greater: return Emit(t, Op::Pfcmpgt, a, b);
    case il::Relation::LessEqual: Emit(t, Op::Pfcmpgt, a, b); return Invert(t, a);
    case il::Relation::Less: Emit(t, Op::Pfcmpge, a, b); return Invert(t, a);
  }
}

/// Each lane as a word: 2^31 and above give the largest integer, what lies below -2^31 the smallest, as the
/// conversion saturates.
void TwoLaneAddressLoad(JitTranslator& t, LaneOperand& value, bool rounds) {
  if (rounds) Emit(t, Op::Pfadd, value, Pool(t, PoolEntry::Half));
  LaneOperand floor = ScratchLane(t);
  TwoLaneFloor(t, floor, value);
  Emit(t, Op::Pf2id, value, floor);
  Release(t, floor);
}

void TwoLaneExp2Split(JitTranslator& t, LaneOperand& value, LaneOperand& fraction) {
  LaneOperand floor = ScratchLane(t);
  TwoLaneFloor(t, floor, value);
  Emit(t, Op::Pfsub, value, floor);
  LaneOp(t, VecOp::Move, fraction, value);
  Emit(t, Op::Pfmin, floor, Pool(t, PoolEntry::F127));
  Emit(t, Op::Pfmax, floor, Pool(t, PoolEntry::MinusF127));
  // The biased exponent in the exponent field: -127 gives +0.0.
  Emit(t, Op::Pf2id, value, floor);
  Emit(t, Op::MmxPaddd, value, Pool(t, PoolEntry::Int127));
  Emit(t, Op::MmxPslldImm, value, kNoOperand, 23);
  Release(t, floor);
}

void TwoLaneLogSplit(JitTranslator& t, LaneOperand& value, LaneOperand& mantissa) {
  LaneOp(t, VecOp::Move, mantissa, value);
  Emit(t, Op::MmxPand, mantissa, Pool(t, PoolEntry::MantissaMask));
  Emit(t, Op::MmxPor, mantissa, Pool(t, PoolEntry::One));
  Emit(t, Op::MmxPand, value, Pool(t, PoolEntry::Infinity));
  Emit(t, Op::MmxPsrldImm, value, kNoOperand, 23);
  Emit(t, Op::MmxPsubd, value, Pool(t, PoolEntry::Int127));
  Emit(t, Op::Pi2fd, value, value);
}

GeneratorSet MakeTwoLaneSet() {
  GeneratorSet set;
  set.addressLoad = TwoLaneAddressLoad;
  set.exponentSplit = TwoLaneExp2Split;
  set.logarithmSplit = TwoLaneLogSplit;
  set.fraction = TwoLaneFraction;
  set.compareMask = TwoLaneCompareMask;
  return set;
}

const GeneratorSet kTwoLaneSet = MakeTwoLaneSet();

}  // namespace

const GeneratorSet* TwoLaneGenerators(uint32_t isa) {
  return isa & kIsaTwoLane && !(isa & kIsaSse) ? &kTwoLaneSet : nullptr;
}

}  // namespace vek::jit::gen
