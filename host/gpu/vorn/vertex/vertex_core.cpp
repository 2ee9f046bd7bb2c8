/*
 * Interprets a decoded vertex program over a row of lanes, one vertex to a lane. A run resets its
 * state, then walks the tree of flow nodes, and each instruction passes through execute, which
 * works out the lanes it may write. The vector and math paths copy operands into scratch rows,
 * compute there with the functions of vertex_math, and write back under the lane mask. The loop
 * counter, the address rows and the predicate carry over from one instruction to later ones.
 * Register numbers that are not indexed are used as they come, because decoding has checked them
 * against their banks.
 */
#include "gpu/vorn/vertex/vertex_core.h"

#include <bit>
#include <climits>
#include <cmath>

#include "gpu/vorn/vertex/vertex_math.h"

namespace vek::gpu::vorn {
namespace {

using vertex::MathOp;
using vertex::SourceType;
using vertex::VectorOp;

// Thrown by execute and caught in run, so that a fault leaves any depth of nested loops and
// branches at once. The pointer must name a string that outlives the unwinding, such as a literal.
struct RunFault {
  const char* reason;
};

constexpr LaneMask Bit(unsigned lane) { return LaneMask{1} << lane; }

// Indexed by a select's distance from Select::Zero. Decoding refuses selects above Select::One,
// which keeps the index at 0 or 1.
constexpr float kSelectConstants[] = {0.0f, 1.0f};

// Turns a float into an address offset. Rounding is floor(value + 0.5), so halves go up: 2.5 gives
// 3 and -2.5 gives -2, while without rounding -2.5 gives -3.
int32_t AddressOf(float value, bool rounds) {
  const float whole = std::floor(rounds ? value + 0.5f : value);
  // A NaN is the one value that differs from itself. It must leave here, since it would pass both
  // range tests below and reach the cast.
  if (!(whole == whole)) return 0;
  // Converting a float outside the range of int32_t is undefined in C++, so both ends saturate
  // first. The upper literal rounds to 2^31 as a float, which is the first value that does not
  // fit.
  return whole >= 2147483647.0f ? INT32_MAX : whole <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(whole);
}

// Registers are stored channel first, then lane; this gathers one vertex's four channels for the
// arithmetic.
Channels LaneChannels(const LaneVector& vector, unsigned lane) {
  return {vector[0][lane], vector[1][lane], vector[2][lane], vector[3][lane]};
}

}  // namespace

// The program and the bindings are kept as pointers, so both must stay alive until this returns.
// The inputs are left alone because the caller has filled them beforehand.
bool VertexCore::run(const VertexProgram& program, const VertexBindings& bindings, unsigned laneCount) {
  program_ = &program;
  bindings_ = &bindings;
  laneCount_ = laneCount;
  present_ = FirstLanes(laneCount);
  // The predicate starts true for the lanes in use, so an instruction that runs where it is true
  // writes all of them until a predicate operation changes it.
  predicate_ = present_;
  loopCounter_ = 0;
  executed_ = 0;
  address_ = {};
  for (LaneVector& output : outputs_) {
    for (unsigned c = 0; c < 4; ++c) FillLanes(output[c], c == 3 ? 1.0f : 0.0f, laneCount);
  }
  try {
    runNodes(program.flow);
    return true;
  } catch (const RunFault& fault) {
    faults_.record("a Vorn vertex program %s", fault.reason);
    return false;
  }
}

void VertexCore::runNodes(std::span<const FlowNode> nodes) {
  for (const FlowNode& node : nodes) {
    switch (node.kind) {
      case FlowNode::Kind::Run:
        for (uint32_t i = node.begin; i < node.end; ++i) execute(program_->steps[i]);
        break;
      case FlowNode::Kind::Branch: {
        // The shift binds tighter than the mask: with the constants 0b100 and constant 2 this
        // tests 0b1 and gives true.
        const bool value = (bindings_->booleanConstants >> node.constant & 1) != 0;
        // The else part may be an empty list, and then the branch does nothing when it is skipped.
        runNodes(value == node.skipWhen ? node.otherwise : node.body);
        break;
      }
      case FlowNode::Kind::Loop: runLoop(node); break;
    }
  }
}

/// The loop counter starts at the constant's start and moves by its step after each turn; an enclosing loop's
/// counter comes back when the loop ends.
void VertexCore::runLoop(const FlowNode& loop) {
  const auto constants = bindings_->loopConstants;
  const uint32_t word = loop.constant < constants.size() ? constants[loop.constant] : 0;
  // Kept in a local, so each level of nested loops has its own saved counter. A fault skips the
  // restore below, which does no harm because run sets the counter to 0.
  const int32_t enclosing = loopCounter_;
  loopCounter_ = static_cast<int32_t>(vertex::loop_constant::Start::get(word));
  // Turns are counted apart from the loop counter, so the step has no effect on how many there
  // are. Start 4, step 2 and count 3 show the body the counters 4, 6 and 8.
  for (uint32_t turn = vertex::loop_constant::Count(word); turn > 0; --turn) {
    runNodes(loop.body);
    loopCounter_ += vertex::loop_constant::StepOf(word);
  }
  loopCounter_ = enclosing;
}

// Counts the instruction before it looks at lanes, so one that the predicate turns off everywhere
// still counts. The count goes up by one per instruction, however many lanes there are.
void VertexCore::execute(const VertexStep& step) {
  if (++executed_ > vertex::kMostStepsPerVertex)
    throw RunFault{"does not end: it goes through more than 2^22 instructions"};
  // Starting from the lanes in use keeps the complement of the predicate from reaching lanes past
  // the vertex count. With lanes 0b0111 and predicate 0b0101, WhereTrue leaves 0b0101 and
  // WhereFalse 0b0010.
  LaneMask lanes = present_;
  if (step.predication == Predication::WhereTrue) lanes &= predicate_;
  if (step.predication == Predication::WhereFalse) lanes &= ~predicate_;
  if (lanes == 0 || (!step.math && step.opcode == static_cast<uint8_t>(VectorOp::Nop))) return;
  if (step.math)
    executeMath(step, lanes);
  else
    executeVector(step, lanes);
}

/// Every source of both halves is read before either half writes.
void VertexCore::executeVector(const VertexStep& step, LaneMask lanes) {
  // Scratch rows past this count keep what an earlier instruction left. VectorValue receives them
  // all the same, but does not use them for an operation with fewer sources.
  const unsigned sources = SourceCount(step);
  for (unsigned s = 0; s < sources; ++s) readVector(step.sources[s], sources_[s]);
  LaneRow scalarFirst, scalarSecond;
  // Decoding gives a packed operand the same select in all four channels, so channel 0 stands for
  // the whole operand.
  if (step.packed) {
    read(step.packed->first, 0, scalarFirst);
    read(step.packed->second, 0, scalarSecond);
  }

  const auto op = static_cast<VectorOp>(step.opcode);
  if (op == VectorOp::MovaFloor || op == VectorOp::MovaRound) {
    // Source channel c goes to address component c, for the lanes that run; other lanes keep their
    // offsets.
    for (unsigned c : SetBits(step.destination.mask))
      for (unsigned i : SetBits(lanes)) address_[c][i] = AddressOf(sources_[0][c][i], op == VectorOp::MovaRound);
  } else {
    // Conditional moves need the old destination value. A destination that holds nothing has none,
    // and zeros take its place.
    const LaneVector* previous = registerOf(step.destination);
    for (unsigned i : SetBits(lanes)) {
      const Channels value =
          VectorValue(op, LaneChannels(sources_[0], i), LaneChannels(sources_[1], i), LaneChannels(sources_[2], i),
                      previous ? LaneChannels(*previous, i) : Channels{});
      for (unsigned c = 0; c < 4; ++c) result_[c][i] = value[c];
    }
  }
  if (step.packed) {
    // The mask has a single bit, and its position is the channel: 0b0100 gives 2. The other
    // channels of packedResult_ stay stale, and the write below does not touch them because it
    // follows the same mask.
    const unsigned channel = static_cast<unsigned>(std::countr_zero(step.packed->destination.mask));
    for (unsigned i : SetBits(lanes))
      packedResult_[channel][i] = MathValue(step.packed->op, scalarFirst[i], scalarSecond[i]);
  }

  // An address move has left result_ stale, so it must not be written. For the rest, the vector
  // half goes first, and the packed half wins where both name the same register and channel.
  if (op != VectorOp::MovaFloor && op != VectorOp::MovaRound) write(step.destination, result_, lanes);
  // The counter comes from the w of the raw result, so neither the write mask nor the clamp of the
  // destination alters the predicate.
  if (IsPredicatePush(op)) setPredicate(result_[3], lanes);
  if (step.packed) write(step.packed->destination, packedResult_, lanes);
}

/// The first operand is the w select of source word 1, the second the x select of source word 2. LIT reads x from
/// word 2, y from word 1 and the exponent from word 3's w.
void VertexCore::executeMath(const VertexStep& step, LaneMask lanes) {
  const auto op = static_cast<MathOp>(step.opcode);
  // Three channels of the first scratch vector serve as three scalar rows, which is possible
  // because a math step does not go through executeVector.
  LaneRow& first = sources_[0][0];
  LaneRow& second = sources_[0][1];
  LaneRow& third = sources_[0][2];
  if (op == MathOp::Lit) {
    read(step.sources[1], 0, first);
    read(step.sources[0], 0, second);
    read(step.sources[2], 3, third);
  } else {
    // An operation with one source leaves the second row stale, and MathValue does not look at it.
    const unsigned sources = SourceCount(step);
    if (sources > 0) read(step.sources[0], 3, first);
    if (sources > 1) read(step.sources[1], 0, second);
  }
  if (GivesVector(op)) {
    for (unsigned i : SetBits(lanes)) {
      const Channels value = MathVector(op, first[i], second[i], third[i]);
      for (unsigned c = 0; c < 4; ++c) result_[c][i] = value[c];
    }
  } else {
    for (unsigned i : SetBits(lanes)) result_[0][i] = MathValue(op, first[i], second[i]);
    // The scalar goes to all four channels, so the write mask can pick any of them.
    for (unsigned c = 1; c < 4; ++c) result_[c] = result_[0];
  }
  write(step.destination, result_, lanes);
  if (IsPredicateSet(op)) setPredicate(result_[0], lanes);
}

// The number is not checked here: decoding bounds a plain one, and read bounds one that the loop
// counter moves. Constants do not come this way, as read returns before it gets here.
const LaneRow& VertexCore::registerRow(SourceType type, unsigned number, unsigned channel) const {
  switch (type) {
    case SourceType::Temporary: return temporaries_[number][channel];
    case SourceType::SecondBank: return secondBank_[number][channel];
    default: return inputs_[number][channel];
  }
}

// Fills all lanes in use, whatever the predicate says; the lane mask is applied when results are
// written.
void VertexCore::read(const VertexOperand& operand, unsigned c, LaneRow& to) const {
  const uint8_t select = operand.selects[c];
  const float sign = (operand.negates >> c & 1) != 0 ? -1.0f : 1.0f;
  // The absolute value comes before the sign, so both together give -|x|: 3 and -3 each become -3.
  const auto finish = [&](float value) {
    value = operand.absolute ? std::fabs(value) : value;
    return sign < 0 ? -value : value;
  };
  if (select > static_cast<uint8_t>(vertex::Select::W)) {
    FillLanes(to, finish(kSelectConstants[select - static_cast<uint8_t>(vertex::Select::Zero)]), laneCount_);
    return;
  }
  const auto constants = bindings_->constants;
  // The index is 64 bits wide, so a saturated address offset plus the register number cannot wrap
  // round into range. Index 3 with select 2 reads word 14.
  const auto constant = [&](int64_t index) {
    return index >= 0 && index < int64_t{vertex::kFloatConstants} &&
                   4 * index + select < static_cast<int64_t>(constants.size())
               ? std::bit_cast<float>(constants[4 * index + select])
               : 0.0f;
  };
  if (operand.type == SourceType::Constant) {
    if (operand.addressRelative) {
      // Each vertex has its own offset, so the constant is looked up lane by lane. The loop
      // counter below is shared, and one lookup fills the row.
      const AddressRow& offsets = address_[operand.addressComponent];
      ForEachLane(laneCount_, [&](size_t i) { to.lane[i] = finish(constant(int64_t{operand.number} + offsets[i])); });
    } else {
      FillLanes(to, finish(constant(int64_t{operand.number} + (operand.loopRelative ? loopCounter_ : 0))), laneCount_);
    }
    return;
  }
  unsigned number = operand.number;
  if (operand.loopRelative) {
    const int64_t index = int64_t{operand.number} + loopCounter_;
    // Only constants and inputs may follow the loop counter, so the bound here is that of the
    // inputs. Outside it the operand reads as zero.
    if (index < 0 || index >= int64_t{kVertexInputs}) return FillLanes(to, finish(0), laneCount_);
    number = static_cast<unsigned>(index);
  }
  const LaneRow& from = registerRow(operand.type, number, select);
  ForEachLane(laneCount_, [&](size_t i) { to.lane[i] = finish(from.lane[i]); });
}

void VertexCore::readVector(const VertexOperand& operand, LaneVector& to) const {
  for (unsigned c = 0; c < 4; ++c) read(operand, c, to[c]);
}

/// Null for a destination that holds nothing, and for an indexed output outside the outputs.
LaneVector* VertexCore::registerOf(const VertexDestination& destination) {
  switch (destination.target) {
    case VertexTarget::Temporary: return &temporaries_[destination.number];
    case VertexTarget::SecondBank: return &secondBank_[destination.number];
    case VertexTarget::Input: return &inputs_[destination.number];
    case VertexTarget::Output: {
      // The counter may move the number below zero or past the last output, so the sum is signed
      // and checked here; decoding cannot know it.
      const int64_t index = int64_t{destination.number} + (destination.loopIndexed ? loopCounter_ : 0);
      return index >= 0 && index < int64_t{kVertexOutputs} ? &outputs_[index] : nullptr;
    }
    case VertexTarget::Nothing:
    case VertexTarget::Address: break;
  }
  return nullptr;
}

void VertexCore::write(const VertexDestination& destination, const LaneVector& value, LaneMask lanes) {
  LaneVector* to = registerOf(destination);
  // A missing register drops the write, and the program goes on.
  if (to == nullptr) return;
  for (unsigned c : SetBits(destination.mask)) {
    LaneRow& row = (*to)[c];
    for (unsigned i : SetBits(lanes)) row[i] = destination.clamp ? Saturate(value[c][i]) : value[c][i];
  }
}

/// The predicate of a vertex is true where its counter is 0.
void VertexCore::setPredicate(const LaneRow& counter, LaneMask lanes) {
  // Lanes outside the mask keep their predicate. With both lanes true and the counters 0 and 2,
  // lane 0 stays true and lane 1 turns false; a NaN counter also gives false.
  for (unsigned i : SetBits(lanes)) predicate_ = counter[i] == 0 ? predicate_ | Bit(i) : predicate_ & ~Bit(i);
}

}  // namespace vek::gpu::vorn
