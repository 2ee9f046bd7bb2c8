// The two-lane generators: each lane register is one MMX register that holds a component of two vertices, computed
// with the packed-float instructions. Those have no division: reciprocals and roots come from their estimates,
// refined. It fetches the vertex formats up to four halves, and stores outputs as floats and colours as bytes.
#include "jit/gen/generators.h"
#include "jit/gen/math.h"

namespace vek::jit::gen {

using namespace x86;

namespace {

void Invert(JitTranslator& t, const LaneOperand& mask) { Emit(t, Op::MmxPxor, mask, Pool(t, PoolEntry::AllOnes)); }

}  // namespace

void TwoLaneComparePredicate(JitTranslator& t, LaneOperand& a, Operand b, uint32_t predicate) {
  const uint32_t relation = predicate & 3;
  if (relation == 0) {
    Emit(t, Op::Pfcmpeq, a, b);
  } else {
    LaneOperand other = ScratchLane(t);
    LaneOp(t, VecOp::Move, other, b);
    if (relation == 3) {
      // Ordered: each side equals itself.
      Emit(t, Op::Pfcmpeq, other, b);
      Emit(t, Op::Pfcmpeq, a, a);
      LaneOp(t, VecOp::And, a, other);
    } else {
      // a < b as b > a, and a <= b as b >= a: false where either side is a NaN.
      Emit(t, relation == 1 ? Op::Pfcmpgt : Op::Pfcmpge, other, a);
      LaneOp(t, VecOp::Move, a, other);
    }
    Release(t, other);
  }
  // Predicate 3 asks for the unordered lanes, and from 4 on the predicates are the inverses of those below.
  if ((predicate == 3) != ((predicate & 4) != 0)) Invert(t, a);
}

namespace {

/// `into` becomes the whole number that each lane of `value` truncates to; values of 2^24 and beyond keep themselves,
/// as they are whole already and the conversion would saturate them, and so do infinities and NaNs.
void TwoLaneTruncate(JitTranslator& t, const LaneOperand& into, const LaneOperand& value) {
  LaneOperand large = ScratchLane(t);
  Emit(t, Op::Pf2id, into, value);
  Emit(t, Op::Pi2fd, into, into);
  LaneOp(t, VecOp::Move, large, value);
  Emit(t, Op::MmxPand, large, Pool(t, PoolEntry::AbsMask));
  TwoLaneComparePredicate(t, large, Pool(t, PoolEntry::F2Pow24), kPredicateNotLess);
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
  // The floor keeps the value's sign, -0.0 too.
  LaneOp(t, VecOp::Move, above, value);
  Emit(t, Op::MmxPand, above, Pool(t, PoolEntry::SignMask));
  Emit(t, Op::MmxPor, into, above);
  Release(t, above);
}

void TwoLaneFraction(JitTranslator& t, LaneOperand& value) {
  LaneOperand floor = ScratchLane(t);
  TwoLaneFloor(t, floor, value);
  Emit(t, Op::Pfsub, value, floor);
  Release(t, floor);
}

void TwoLaneCompareMask(JitTranslator& t, LaneOperand& a, const LaneOperand& b, il::Relation relation) {
  switch (relation) {
    case il::Relation::Equal: return Emit(t, Op::Pfcmpeq, a, b);
    case il::Relation::NotEqual: Emit(t, Op::Pfcmpeq, a, b); return Invert(t, a);
    case il::Relation::GreaterEqual: return Emit(t, Op::Pfcmpge, a, b);
    case il::Relation::Greater: return Emit(t, Op::Pfcmpgt, a, b);
    case il::Relation::LessEqual: return TwoLaneComparePredicate(t, a, b.where, kPredicateLessEqual);
    case il::Relation::Less: return TwoLaneComparePredicate(t, a, b.where, kPredicateLess);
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

/// The estimates work on the low lane and repeat it: the high lane's comes from a swapped copy.
void TwoLaneEstimate(JitTranslator& t, Op estimate, const LaneOperand& into, const LaneOperand& value) {
  LaneOperand swapped = ScratchLane(t);
  Emit(t, Op::Pswapd, swapped, value);
  Emit(t, estimate, into, value);
  Emit(t, estimate, swapped, swapped);
  Emit(t, Op::MmxPunpckldq, into, swapped);
  Release(t, swapped);
}

/// 1/x, or 1/sqrt(|x|) for a root, from the estimate, refined unless the translator takes the estimate alone. The
/// reciprocal takes the two refining steps; the root's estimate is squared and refined against x, then refined once
/// more against the estimate.
template <bool Root>
void TwoLaneInverse(JitTranslator& t, LaneOperand& value) {
  LaneOperand estimate = ScratchLane(t);
  TwoLaneEstimate(t, Root ? Op::Pfrsqrt : Op::Pfrcp, estimate, value);
  if (!(t.flags & kRefinedReciprocal)) {
    LaneOp(t, VecOp::Move, value, estimate);
  } else if (!Root) {
    Emit(t, Op::Pfrcpit1, value, estimate);
    Emit(t, Op::Pfrcpit2, value, estimate);
  } else {
    LaneOperand square = ScratchLane(t);
    LaneOp(t, VecOp::Move, square, estimate);
    Emit(t, Op::Pfmul, square, square);
    Emit(t, Op::Pfrsqit1, square, value);
    Emit(t, Op::Pfrcpit2, square, estimate);
    LaneOp(t, VecOp::Move, value, square);
    Release(t, square);
  }
  Release(t, estimate);
}

/// One constant component in both lanes.
void TwoLaneScalarBroadcast(JitTranslator& t, LaneOperand& into, Operand from) {
  JitEmit(t.e(), Op::MovdMmx, into.where, from);
  Emit(t, Op::MmxPunpckldq, into, into);
}

/// Vertex 0's element is at [EDX + offset], vertex 1's a stride (EAX) on.
Operand PairVertex(uint32_t k, int32_t offset) {
  return k ? Operand(At(edx, eax, 1, offset)) : Operand(At(edx, offset));
}

/// Both vertices' 32-bit word at `offset`, vertex 0's in the low half: nothing past it is read.
void LoadWordPair(JitTranslator& t, const LaneOperand& into, int32_t offset) {
  JitEmit(t.e(), Op::MovdMmx, into.where, PairVertex(0, offset));
  Emit(t, Op::MmxPunpckldq, into, PairVertex(1, offset));
}

/// The four bytes of both vertices as floats, bytes 0 to 3 in `bytes`, scaled to [0, 1] when the format is
/// normalised.
void FetchBytePair(JitTranslator& t, const VertexFetchFormat& f, std::array<LaneOperand, 4>& bytes, int32_t offset) {
  LaneOperand a = ScratchLane(t), b = ScratchLane(t), zero = ScratchLane(t);
  JitEmit(t.e(), Op::MovdMmx, a.where, PairVertex(0, offset));
  JitEmit(t.e(), Op::MovdMmx, b.where, PairVertex(1, offset));
  Emit(t, Op::MmxPxor, zero, zero);
  // Bytes 0-1 of vertex 0, of vertex 1, then bytes 2-3 of each: widened to words, each dword holds a byte pair.
  Emit(t, Op::MmxPunpcklwd, a, b);
  LaneOp(t, VecOp::Move, b, a);
  Emit(t, Op::MmxPunpcklbw, a, zero);
  Emit(t, Op::MmxPunpckhbw, b, zero);
  Release(t, zero);
  for (unsigned pair = 0; pair < 2; ++pair) {
    LaneOperand& words = pair ? b : a;
    LaneOperand& low = bytes[2 * pair];
    low = ScratchLane(t);
    LaneOp(t, VecOp::Move, low, words);
    Emit(t, Op::MmxPsrldImm, words, kNoOperand, 16);
    Emit(t, Op::Pi2fw, low, low);
    Emit(t, Op::Pi2fw, words, words);
    bytes[2 * pair + 1] = words;
  }
  if (!f.normalized) return;
  for (LaneOperand& value : bytes) Emit(t, Op::Pfmul, value, Pool(t, PoolEntry::InverseF255));
}

/// Half floats, one in the low or the high half of each lane, as floats in place: a denormal becomes the normal
/// float of its value, and infinities and NaNs stay what they are.
void TwoLaneHalfToFloat(JitTranslator& t, LaneOperand& x, bool high) {
  LaneOperand sign = ScratchLane(t), special = ScratchLane(t);
  LaneOp(t, VecOp::Move, sign, x);
  if (!high) Emit(t, Op::MmxPslldImm, sign, kNoOperand, 16);
  Emit(t, Op::MmxPand, sign, Pool(t, PoolEntry::SignMask));
  if (high) Emit(t, Op::MmxPsrldImm, x, kNoOperand, 16);
  Emit(t, Op::MmxPand, x, Pool(t, PoolEntry::FifteenBits));
  // Exponent 31 carries into bit 15 when one more is added to it: then the float's exponent is all ones.
  LaneOp(t, VecOp::Move, special, x);
  Emit(t, Op::MmxPaddd, special, Pool(t, PoolEntry::HalfExponentStep));
  Emit(t, Op::MmxPslldImm, special, kNoOperand, 16);
  Emit(t, Op::MmxPsradImm, special, kNoOperand, 31);
  Emit(t, Op::MmxPand, special, Pool(t, PoolEntry::Infinity));
  Emit(t, Op::MmxPor, special, sign);
  // Exponent 0: the mantissa times 2^-24, which is exact.
  LaneOperand denormal = ScratchLane(t);
  LaneOp(t, VecOp::Move, denormal, x);
  Emit(t, Op::MmxPslldImm, denormal, kNoOperand, 8);
  Emit(t, Op::Pi2fd, denormal, denormal);
  Emit(t, Op::Pfmul, denormal, Pool(t, PoolEntry::F2PowMinus32));
  Emit(t, Op::MmxPor, denormal, sign);
  LaneOperand& small = sign;
  LaneOp(t, VecOp::Move, small, x);
  Emit(t, Op::MmxPsrldImm, small, kNoOperand, 10);
  Emit(t, Op::MmxPcmpeqd, small, Pool(t, PoolEntry::Zero));
  Emit(t, Op::MmxPslldImm, x, kNoOperand, 13);
  Emit(t, Op::MmxPaddd, x, Pool(t, PoolEntry::HalfExponentBias));
  Emit(t, Op::MmxPor, x, special);
  Emit(t, Op::MmxPand, denormal, small);
  Emit(t, Op::MmxPandn, small, x);
  Emit(t, Op::MmxPor, denormal, small);
  LaneOp(t, VecOp::Move, x, denormal);
  Release(t, sign, special, denormal);
}

/// Component c of both vertices, of a format that packs two shorts or halves, or three 10-bit fields, to a 32-bit
/// word: the word that holds it is read, and the field brought down with its sign or with zeros. Normalised values
/// follow the interpreter's rules, c / (2^b - 1) and (2c + 1) / (2^b - 1), as a product with the inverse.
void FetchWordComponent(JitTranslator& t, const VertexFetchFormat& f, LaneOperand& into, int32_t offset, unsigned c) {
  const bool packed = f.element == FetchElement::Packed1010;
  const unsigned perWord = packed ? 3 : 2, place = c % perWord;
  into = ScratchLane(t);
  LoadWordPair(t, into, offset + static_cast<int32_t>(4 * (c / perWord)));
  if (f.element == FetchElement::Half) return TwoLaneHalfToFloat(t, into, place == 1);
  const unsigned bits = packed ? 10 : 16, up = 32 - bits * (place + 1);
  if (up) Emit(t, Op::MmxPslldImm, into, kNoOperand, up);
  Emit(t, f.isSigned ? Op::MmxPsradImm : Op::MmxPsrldImm, into, kNoOperand, 32 - bits);
  Emit(t, Op::Pi2fd, into, into);
  if (!f.normalized) return;
  if (packed) return Emit(t, Op::Pfmul, into, Pool(t, PoolEntry::InverseF511));
  if (f.isSigned) {
    Emit(t, Op::Pfadd, into, into);
    Emit(t, Op::Pfadd, into, Pool(t, PoolEntry::One));
  }
  Emit(t, Op::Pfmul, into, Pool(t, PoolEntry::InverseF65535));
}

void TwoLaneFetch(JitTranslator& t, const AttribFetch& input) {
  const VertexFetchFormat& f = kVertexFetchFormats[(input.format & kFetchFormatMask) % kVertexFetchFormatCount];
  const auto offset = static_cast<int32_t>(input.offset);
  GenLoadStreamBase(t, input.stream);
  std::array<LaneOperand, 4> values;
  std::array<bool, 4> held{};
  if (f.element == FetchElement::Float) {
    // Of floats only the components that the program reads.
    for (unsigned c = 0; c < f.components; ++c) {
      if (!(input.components >> c & 1)) continue;
      values[c] = ScratchLane(t);
      LoadWordPair(t, values[c], offset + static_cast<int32_t>(4 * c));
      held[c] = true;
    }
  } else if (f.element != FetchElement::BgraColor && f.width != 1) {
    for (unsigned c = 0; c < f.components; ++c) {
      if (!(input.components >> c & 1)) continue;
      FetchWordComponent(t, f, values[c], offset, c);
      held[c] = true;
    }
  } else {
    std::array<LaneOperand, 4> bytes;
    FetchBytePair(t, f, bytes, offset);
    // A packed colour is stored blue, green, red, alpha.
    constexpr unsigned kColorByte[] = {2, 1, 0, 3};
    for (unsigned c = 0; c < 4; ++c) values[c] = bytes[f.element == FetchElement::BgraColor ? kColorByte[c] : c];
    held.fill(true);
  }
  for (unsigned c = 0; c < 4; ++c) {
    if (!(input.components >> c & 1)) {
      if (held[c]) Release(t, values[c]);
      continue;
    }
    if (!held[c]) {
      values[c] = ScratchLane(t);
      GenMissingComponent(t, values[c], c);
    }
    AttachDirtyRegister(t.regs(), values[c], input.dest.withComponent(c));
  }
  EndInstruction(t);
}

/// The pairs (x0, x1) .. (w0, w1) as each vertex's four floats.
void TwoLaneVectorStore(JitTranslator& t, const JitOutputRecord& output, std::array<LaneOperand, 4>& xyzw) {
  JitEmitter& e = t.e();
  auto& [x, y, z, w] = xyzw;
  // (a0, a1) and (b0, b1) become (a0, b0), vertex 0's, in `first` and (a1, b1), vertex 1's, in `second`.
  const auto interleave = [&t](const LaneOperand& first, const LaneOperand& next, const LaneOperand& second) {
    LaneOp(t, VecOp::Move, second, first);
    Emit(t, Op::MmxPunpckldq, first, next);
    Emit(t, Op::MmxPunpckhdq, second, next);
  };
  LaneOperand xy1 = ScratchLane(t), zw1 = ScratchLane(t);
  interleave(x, y, xy1);
  interleave(z, w, zw1);
  const auto offset = static_cast<int32_t>(output.offset);
  GenLoadOutputStream(t, output);
  JitEmit(e, Op::MovqMmx, At(edi, offset), x.where);
  JitEmit(e, Op::MovqMmx, At(edi, offset + 8), z.where);
  JitEmit(e, Op::MovqMmx, At(edi, eax, 1, offset), xy1.where);
  JitEmit(e, Op::MovqMmx, At(edi, eax, 1, offset + 8), zw1.where);
  Release(t, xy1, zw1);
}

/// Each value already lies in [0, 255] plus a half, so truncation rounds it half up; the bytes go x to w in memory.
void TwoLaneColorStore(JitTranslator& t, const JitOutputRecord& output, std::array<LaneOperand, 4>& xyzw) {
  JitEmitter& e = t.e();
  for (LaneOperand& v : xyzw) Emit(t, Op::Pf2id, v, v);
  GenPackColorBytes(t, xyzw);
  auto& x = xyzw[0];
  const auto offset = static_cast<int32_t>(output.offset);
  GenLoadOutputStream(t, output);
  JitEmit(e, Op::MovdMmx, At(edi, offset), x.where);
  Emit(t, Op::MmxPunpckhdq, x, x);
  JitEmit(e, Op::MovdMmx, At(edi, eax, 1, offset), x.where);
}

/// Each lane's sign as a bit: the sign spread over its lane, the lanes packed to words, then the words' top bits.
void TwoLaneLaneMask(JitTranslator& t, const LaneOperand& mask, Gpr into) {
  LaneOperand signs = ScratchLane(t);
  LaneOp(t, VecOp::Move, signs, mask);
  Emit(t, Op::MmxPsradImm, signs, kNoOperand, 31);
  Emit(t, Op::MmxPackssdw, signs, signs);
  const Operand scratch = Pool(t, PoolEntry::Scratch);
  JitEmit(t.e(), Op::MovdMmx, scratch, signs.where);
  JitEmit(t.e(), Op::MovLoad, into, scratch);
  JitEmitDstImm(t.e(), Op::ShrImm, into, 15);
  JitEmitDstImm(t.e(), Op::AndImm, into, 3);
  Release(t, signs);
}

GeneratorSet MakeTwoLaneSet() {
  GeneratorSet set;
  // The formats of two-lane code end at the four halves.
  for (uint32_t format = 0; format <= 16; ++format) set.fetch[format] = TwoLaneFetch;
  set.prologue = GenPrologue;
  set.epilogue = GenEpilogue;
  set.batchStep = GenBatchStep;
  set.laneMask = TwoLaneLaneMask;
  set.vectorOutput = TwoLaneVectorStore;
  set.colorOutput = TwoLaneColorStore;
  set.scalarBroadcast = TwoLaneScalarBroadcast;
  set.addressLoad = TwoLaneAddressLoad;
  set.exponentSplit = TwoLaneExp2Split;
  set.logarithmSplit = TwoLaneLogSplit;
  set.reciprocal = TwoLaneInverse<false>;
  set.reciprocalSqrt = TwoLaneInverse<true>;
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
