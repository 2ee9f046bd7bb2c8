/*
 * Executes decoded ALU clauses on a batch of lanes, one group after another. For each group,
 * `compute` reads operands and runs kernels into a result buffer, then the results are modified
 * and written to registers, and last come the effects on the address register, the kill mask and
 * the predicate. Two result buffers take turns, so the next group can read this one's results
 * while it fills the other. The engine relies on `DecodeAluClause` having refused bad slots, index
 * modes and predicate selects.
 */
#include "gpu/yolt/shader/alu_engine.h"

namespace vek::gpu {
namespace {

using yolt::AluInstruction;
using Kind = AluOperand::Kind;

LaneMask PredicatedLanes(yolt::PredicateSelect select, LaneMask lanes, LaneMask predicate) {
  if (select == yolt::PredicateSelect::Always) return lanes;
  return lanes & (select == yolt::PredicateSelect::WhereTrue ? predicate : ~predicate);
}

// Zero is the passing result of a predicate operation. Negative zero counts as zero and a NaN does
// not.
LaneMask LanesWithZero(const LaneRow& row, unsigned count) {
  LaneMask mask = 0;
  for (unsigned i = 0; i < count; ++i) mask |= LaneMask{row[i] == 0} << i;
  return mask;
}

bool IsRegister(int64_t number) { return number >= 0 && number < yolt::select::kRegisterCount; }

}  // namespace

LaneMask AluEngine::run(const AluClause& clause) {
  const LaneMask executing = state_.executing(clause.word.wholeQuad);
  if (executing == 0) return 0;
  // The mask gathers over the groups of one clause and must not carry lanes over from the last
  // one.
  switchedOff_ = 0;

  // A group reads everything, its index and its predicate included, before it changes anything.
  for (const DecodedGroup& group : clause.groups) {
    SlotResults& results = results_[previous_ ^ 1];
    for (const AluOperation& operation : group.operations) compute(operation, results);

    // Kept from before the group, because `applyEffect` may change `predicate_` while later
    // retirements still need the old value.
    const LaneMask predicate = predicate_;
    for (const auto& [slot, instruction, effect] : group.retirements) {
      // Done even for a slot that writes no register, since the next group and the effects below
      // read the modified row.
      modify(instruction, results[slot]);
      if (!instruction.write) continue;
      writeResult(instruction, results[slot], PredicatedLanes(instruction.predicate, executing, predicate));
    }
    // A separate pass after the register writes: an indexed destination must still see the old
    // address register when the same group loads a new one.
    for (const AluRetirement& retirement : group.retirements) {
      if (retirement.effect == AluEffect::None) continue;
      applyEffect(retirement, results[retirement.slot],
                  PredicatedLanes(retirement.instruction.predicate, executing, predicate));
    }
    previous_ ^= 1;
  }
  // Lanes may have executed without being active, and those are not reported.
  return switchedOff_ & state_.control.active();
}

void AluEngine::compute(const AluOperation& operation, SlotResults& results) {
  std::array<const LaneRow*, AluOperation::kMaxOperands> sources;
  // Each operand gets its own spare row, as the kernel reads them together.
  for (size_t i = 0; i < operation.operands.size(); ++i) sources[i] = &read(operation.operands[i], spares_[i]);
  operation.kernel(sources.data(), &results[operation.firstSlot], state_.laneCount);
}

const LaneRow& AluEngine::read(const AluOperand& operand, LaneRow& spare) const {
  const LaneRow& row = readUnmodified(operand, spare);
  const uint32_t cleared = operand.clearedBits, flipped = operand.flippedBits;
  // Without modifiers the row is used in place and nothing is copied.
  if ((cleared | flipped) == 0) return row;
  ForEachLane(state_.laneCount, [&row, &spare, cleared, flipped](size_t i) {
    // Clearing comes before flipping, so absolute with negate gives -|x|: both 2 and -2 become -2.
    // `row` may be `spare` itself, which is harmless because lanes are independent.
    spare.lane[i] = std::bit_cast<float>((std::bit_cast<uint32_t>(row.lane[i]) & ~cleared) ^ flipped);
  });
  return spare;
}

const LaneRow& AluEngine::readUnmodified(const AluOperand& operand, LaneRow& spare) const {
  // The index can differ by lane, so the row is gathered lane by lane. A register number outside
  // the file reads as zero.
  if (operand.relative) {
    for (unsigned i = 0; i < state_.laneCount; ++i) {
      const int64_t offset = indexOf(operand.indexMode, i);
      if (operand.kind != Kind::Register) {
        spare[i] = constant(operand, offset);
      } else {
        const int64_t number = operand.number + offset;
        spare[i] = IsRegister(number) ? state_.registers[number][operand.channel][i] : 0;
      }
    }
    return spare;
  }
  if (operand.kind == Kind::Register) return state_.registers[operand.number][operand.channel];
  if (operand.kind == Kind::Previous) return results_[previous_][operand.channel];
  const float value = operand.kind == Kind::Fixed ? std::bit_cast<float>(operand.number) : constant(operand, 0);
  FillLanes(spare, value, state_.laneCount);
  return spare;
}

float AluEngine::constant(const AluOperand& operand, int64_t offset) const {
  const ShaderBindings& bindings = *state_.bindings;
  const auto bytes =
      operand.kind == Kind::Cached ? bindings.constantBuffers[operand.buffer] : std::as_bytes(bindings.constants);
  // Counts in floats: constant 2, channel 1 is word 9, at byte 36. An index of -3 would make it
  // -3, which turns into a huge unsigned number, fails the bounds test and reads as zero.
  const auto word = static_cast<uint64_t>(4 * (operand.number + offset) + operand.channel);
  return word < bytes.size() / sizeof(float) ? LoadUnaligned<float>(&bytes[word * sizeof(float)]) : 0;
}

int64_t AluEngine::indexOf(yolt::IndexMode mode, unsigned lane) const {
  // The loop index is shared by all lanes; the other modes name the address register channel to
  // take the lane's index from.
  return mode == yolt::IndexMode::Loop ? state_.control.loopIndex() : address_[ToUnderlying(mode)].integer(lane);
}

void AluEngine::modify(const AluInstruction& instruction, LaneRow& result) const {
  if (instruction.outputModifier != yolt::OutputModifier::None) {
    constexpr float kFactors[] = {1, 2, 4, 0.5f};
    const float factor = kFactors[ToUnderlying(instruction.outputModifier)];
    ForEachLane(state_.laneCount, [&result, factor](size_t i) { result.lane[i] *= factor; });
  }
  if (instruction.clamp) {
    // In this order a NaN becomes zero.
    ForEachLane(state_.laneCount,
                [&result](size_t i) { result.lane[i] = std::min(1.0f, std::max(0.0f, result.lane[i])); });
  }
}

void AluEngine::writeResult(const AluInstruction& instruction, const LaneRow& result, LaneMask lanes) {
  if (!instruction.destRelative) {
    return state_.write(state_.registers[instruction.destRegister][instruction.destChannel], result, lanes);
  }
  // Lanes may go to different registers, and a lane whose register lies outside the file writes
  // nothing.
  for (unsigned i : SetBits(lanes)) {
    const int64_t number = instruction.destRegister + indexOf(instruction.indexMode, i);
    if (IsRegister(number)) state_.registers[number][instruction.destChannel][i] = result[i];
  }
}

void AluEngine::applyEffect(const AluRetirement& retirement, const LaneRow& result, LaneMask lanes) {
  const AluInstruction& instruction = retirement.instruction;
  if (retirement.effect == AluEffect::Address) return state_.write(address_[instruction.destChannel], result, lanes);

  const LaneMask zero = LanesWithZero(result, state_.laneCount);
  if (retirement.effect == AluEffect::Kill) {
    // Kill kernels give nonzero where the test holds, the reverse of the predicate's convention.
    state_.killed |= lanes & ~zero & state_.control.active();
    return;
  }
  // Lanes outside the mask keep their old predicate.
  if (instruction.updatePredicate) predicate_ = (predicate_ & ~lanes) | (zero & lanes);
  // Only collected here; the caller of `run` gets the mask and acts on it.
  if (instruction.updateExecuteMask) switchedOff_ |= lanes & ~zero;
}

}  // namespace vek::gpu
