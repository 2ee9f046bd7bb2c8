// The generators of the four-lane sets, as the tables and the fetch and output code name them.
#pragma once

#include <span>

#include "jit/lane/translator.h"

namespace vek::jit::gen {

void GenFraction(JitTranslator& t, LaneOperand& value);
void GenCompareMask(JitTranslator& t, LaneOperand& a, const LaneOperand& b, il::Relation relation);
void GenLaneMask(JitTranslator& t, const LaneOperand& mask, x86::Gpr into);

/// The predicates of CMPPS: a NaN on either side makes the first four false and the last four true.
enum ComparePredicate : uint32_t {
  kPredicateEqual = 0,
  kPredicateLess = 1,
  kPredicateLessEqual = 2,
  kPredicateUnordered = 3,
  kPredicateNotEqual = 4,
  kPredicateNotLess = 5,
  kPredicateNotLessEqual = 6,
  kPredicateOrdered = 7,
};
/// `a` becomes the mask of lanes where the predicate holds of a and b, on either set.
void GenComparePredicate(JitTranslator& t, LaneOperand& a, x86::Operand b, uint32_t predicate);
void TwoLaneComparePredicate(JitTranslator& t, LaneOperand& a, x86::Operand b, uint32_t predicate);
void GenExp2Split(JitTranslator& t, LaneOperand& value, LaneOperand& fraction);
void GenLogSplit(JitTranslator& t, LaneOperand& value, LaneOperand& mantissa);
void GenReciprocal(JitTranslator& t, LaneOperand& value);
void GenReciprocalSqrt(JitTranslator& t, LaneOperand& value);
/// value / divisor in place, the divisor unchanged; on two lanes through the set's reciprocal.
void GenDivide(JitTranslator& t, LaneOperand& value, const LaneOperand& divisor);
/// sqrt(x) in place for x >= 0 and either zero; other lanes are left to the caller.
void GenSquareRoot(JitTranslator& t, LaneOperand& value);
void GenAddressLoad(JitTranslator& t, LaneOperand& value, bool rounds);
/// Truncates each lane to a signed integer: 2^31 and above give the largest, NaN gives 0.
void GenFloatToInt(JitTranslator& t, LaneOperand& value);
void GenLoadScalarBroadcast(JitTranslator& t, LaneOperand& into, x86::Operand from);
/// Repeats a 32-bit value in every lane of a register, through EAX.
void BroadcastImmediate(JitTranslator& t, const LaneOperand& into, uint32_t value);

void GenPrologue(JitTranslator& t);
uint16_t GenEpilogue(JitTranslator& t, std::span<const uint8_t> advancedSlots);
/// On the indexed road: the branch that skips a group none of whose vertices assembly marked, counting it in the
/// run record. 0, with nothing emitted, on other roads.
uint16_t GenBatchStep(JitTranslator& t);
void GenTransposeStore(JitTranslator& t, const JitOutputRecord& output, std::array<LaneOperand, 4>& xyzw);
/// Whole numbers in [0, 255] become bytes, x to w for each vertex in turn, in the first register (MMX or SSE2).
void GenPackColorBytes(JitTranslator& t, std::array<LaneOperand, 4>& xyzw);
/// The output stream's position in EDI and its stride in EAX.
void GenLoadOutputStream(JitTranslator& t, const JitOutputRecord& output);
/// A component that the fetched element lacks: 0.0, and 1.0 for w.
void GenMissingComponent(JitTranslator& t, const LaneOperand& into, unsigned c);
void GenPackColorStoreSse2(JitTranslator& t, const JitOutputRecord& output, std::array<LaneOperand, 4>& xyzw);
/// Four vertex vectors, one per lane, become four component vectors in place.
void GenTranspose(JitTranslator& t, std::array<LaneOperand, 4>& rows);

/// The frame of a routine that the stage routine calls: it saves nothing and keeps EBX and ESI.
void GenFetchRoutineEnd(JitTranslator& t, std::span<const uint8_t> streams);
/// The first step of a fetch routine on the indexed road: the streams move past the groups that the stage routine
/// skipped since the last fetch, and the count starts again.
void GenSkippedGroupsAdvance(JitTranslator& t, std::span<const uint8_t> streams);
void GenFetch(JitTranslator& t, const AttribFetch& input);
/// The input routine of a chained run: each lane's vertex is named by the next entry of the run's index list
/// (`indexSize` 2 or 4 bytes), biased, and taken at the bound when beyond it; from that vertex of stream 0 the words
/// of the used input elements are copied into the lanes. `elements[b]` is the byte offset in a vertex of the b-th
/// word copied and `places[b]` that of its lane 0 in the register file.
void GenIndexGather(JitTranslator& t, uint32_t indexSize, std::span<const int32_t> elements,
                    std::span<const int32_t> places);

}  // namespace vek::jit::gen
