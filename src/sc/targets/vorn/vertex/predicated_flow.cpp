#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/vorn/vertex/vertex_assembler.h"
#include "sc/targets/vorn/vertex/vertex_target_info.h"

namespace vek::sc {
namespace {

using vorn::vertex::MathOp;
using vorn::vertex::OperationWord;
using vorn::vertex::Select;
using vorn::vertex::SourceWord;
using vorn::vertex::VectorOp;

/// The predicate operations that test a value against 0, at the top level and inside a predicated region. Less and
/// less-or-equal test the negated value.
struct PredicateTest {
  MathOp set;
  VectorOp push;
  bool negate;
};

std::optional<PredicateTest> TestOf(CompareKind kind) {
  switch (kind) {
    case CompareKind::Equal: return PredicateTest{MathOp::PredSetE, VectorOp::PredSetEPush, false};
    case CompareKind::NotEqual: return PredicateTest{MathOp::PredSetNe, VectorOp::PredSetNePush, false};
    case CompareKind::Greater: return PredicateTest{MathOp::PredSetGt, VectorOp::PredSetGtPush, false};
    case CompareKind::GreaterEqual: return PredicateTest{MathOp::PredSetGe, VectorOp::PredSetGePush, false};
    case CompareKind::Less: return PredicateTest{MathOp::PredSetGt, VectorOp::PredSetGtPush, true};
    case CompareKind::LessEqual: return PredicateTest{MathOp::PredSetGe, VectorOp::PredSetGePush, true};
    default: return std::nullopt;  // An integer test also tells a negative zero from zero.
  }
}

/// A word that reads 0.0 or 1.0 in every channel; it names a register, as every word does.
SourceWord Constant(Select value) {
  SourceWord word;
  word.selects.fill(value);
  return word;
}

bool HasJumps(const LoopHeaderBlock& header) { return header.breakCount > 0 || header.hasContinue; }

constexpr OperationWord kWhereTrue{.predicated = true, .runsWhereTrue = true};

void ReplicateChannel(SourceWord& word, int channel) {
  const Select select = word.selects[channel];
  const bool negate = word.negates >> channel & 1;
  word.selects.fill(select);
  word.negates = negate ? 0xF : 0;
}

}  // namespace

std::unique_ptr<ShaderAssembler> VornVertexCompiler2::createAssembler(EmitContext& emit) {
  return std::make_unique<VornVertexAssembler2>(emit, *this);
}

/// The instructions of a block inside an if run where the predicate is true.
void VornVertexAssembler2::emitBlock(IRBlock& block) {
  SetPredicateMode(block, isPredicated() ? PredicateMode::IfSet : PredicateMode::Always);
  VornVertexAssembler::emitBlock(block);
}

SourceWord VornVertexAssembler2::counter() {
  if (predicateRegister_ < 0) {
    predicateRegister_ = AllocateRegisterSlot(graph_);
    highestTemporary_ = std::max(highestTemporary_, predicateRegister_);
  }
  SourceWord word{.registerNumber = static_cast<uint8_t>(predicateRegister_)};
  word.selects.fill(Select::W);
  return word;
}

/// Predicate operations run for every vertex: the counter tells the levels apart.
void VornVertexAssembler2::emitPredicateWord(const OperationWord& op, const SourceWord& first, const SourceWord& second,
                                             int destination, bool writes) {
  if (isProgramTooLong()) emit_.context.raiseError(CompileError::ProgramTooLong);
  advanceFiller(FillerEvent::Instruction);
  OperationWord written = op;
  written.destinationRegister =
      static_cast<uint8_t>(destination < 0 ? counter().registerNumber : static_cast<unsigned>(destination));
  written.writeMask = writes ? 1 << kW : 0;
  if (count_ >= code_.size()) code_.resize(count_ + 1);
  const uint32_t a = vorn::vertex::Encode(first), b = vorn::vertex::Encode(second);
  code_[count_] = {vorn::vertex::Encode(written), {a, b, b}};
  forgetAddressesIn(written);
  ++count_;
  info_.instructionCount = static_cast<uint32_t>(count_);
}

void VornVertexAssembler2::emitIfHeader(IfHeaderBlock& header) {
  emitInstructionList(header);
  const IRInst& condition = *header.condition;
  const std::optional<PredicateTest> test = TestOf(condition.compareKind);
  if (!condition.is(Op::IR_CMP1D) || !test) refuse();

  bool inlineConstant = false;
  SourceWord tested = encodeSource(condition, 1, inlineConstant);
  ReplicateChannel(tested, kX);
  if (test->negate) tested.negates ^= 0xF;
  if (isPredicated()) {
    emitPredicateWord({.opcode = ToUnderlying(test->push)}, counter(), tested);
  } else {
    emitPredicateWord({.opcode = ToUnderlying(test->set), .math = true}, tested, tested);
  }
  ++openIfs_;
}

/// An if whose only content is a break, directly in the body of a loop without continues, takes two words instead of
/// a push, a clear and a pop: the predicate is set, for the vertices that run, to the opposite of the condition, and
/// then every vertex it leaves off gets the cleared counter. Those that were off already are vertices that broke
/// earlier, which hold the cleared counter anyway, or vertices that the region around the loop leaves off, whose
/// counter the loop gives back at its end. Inside another if or beside a continue, vertices are off for a while only,
/// so there the if is emitted as any other.
bool VornVertexAssembler2::emitIfAsSelect(IfHeaderBlock& header, JumpBlock& jump) {
  if (!jump.is(BlockKind::Break) || jump.openIfs != 1 || jump.loop->hasContinue) return false;
  const IRInst& condition = *header.condition;
  const std::optional<PredicateTest> test = TestOf(InverseOf(condition.compareKind));
  if (!condition.is(Op::IR_CMP1D) || !test) return false;

  SetPredicateMode(header, PredicateMode::IfSet);
  emitInstructionList(header);
  bool inlineConstant = false;
  SourceWord tested = encodeSource(condition, 1, inlineConstant);
  ReplicateChannel(tested, kX);
  if (test->negate) tested.negates ^= 0xF;
  OperationWord set = kWhereTrue;
  set.opcode = ToUnderlying(test->set);
  set.math = true;
  emitPredicateWord(set, tested, tested, -1, false);
  const OperationWord clear{.opcode = ToUnderlying(MathOp::PredSetClear), .math = true, .predicated = true};
  emitPredicateWord(clear, counter(), counter());
  return true;
}

void VornVertexAssembler2::emitElse(IfHeaderBlock& header) {
  if (header.isStatic()) return VornVertexAssembler::emitElse(header);
  bool empty = true;
  for (const IRBlock* block = header.secondArm; block && block != header.footer; block = block->next()) {
    for (const IssueGroup& group : IssueGroupsOf(*block)) {
      empty &= std::none_of(group.begin(), group.end(), [](IRInst* inst) { return TakesInstructionWord(*inst); });
    }
  }
  if (!empty) emitPredicateWord({.opcode = ToUnderlying(MathOp::PredSetInvert), .math = true}, counter(), counter());
}

/// Leaving a nested if takes its level off the counter; leaving the outermost one leaves the predicate unread.
void VornVertexAssembler2::emitIfFooter(IfFooterBlock& footer) {
  --openIfs_;
  if (isPredicated())
    emitPredicateWord({.opcode = ToUnderlying(MathOp::PredSetPop), .math = true}, counter(), counter());
  SetPredicateMode(footer, isPredicated() ? PredicateMode::IfSet : PredicateMode::Always);
  emitInstructionList(footer);
}

void VornVertexAssembler2::resetCounter() {
  emitPredicateWord({.opcode = ToUnderlying(MathOp::PredSetE), .math = true}, Constant(Select::Zero),
                    Constant(Select::Zero));
}

// A loop that some vertices leave early runs its body one level deeper than the code around it: at the start of each
// iteration a level is pushed, which holds every vertex that runs, and at its end popped. A break sets the counter
// to the largest float, which no pop brings back to 0, until the loop ends and every vertex runs again. A continue
// counts the levels that it leaves, and one more, so that the pops on the way to the loop's end leave it at 1, which
// the iteration's own pop takes off.

void VornVertexAssembler2::emitLoopHeader(LoopHeaderBlock& header) {
  if (!HasJumps(header)) return VornVertexAssembler::emitLoopHeader(header);
  if (header.form == LoopForm::While) refuse();
  emitInstructionList(header);
  // Inside a predicated region the loop keeps the region's counter to give it back at its end.
  if (isPredicated()) {
    const int saved = AllocateRegisterSlot(graph_);
    highestTemporary_ = std::max(highestTemporary_, saved);
    emitPredicateWord({.opcode = ToUnderlying(VectorOp::Max)}, counter(), counter(), saved);
    savedCounters_.push_back(saved);
  } else {
    resetCounter();
    savedCounters_.push_back(-1);
  }
  openLoop(header);
  ++loopsWithJumps_;
  emitPredicateWord({.opcode = ToUnderlying(VectorOp::PredSetEPush)}, counter(), Constant(Select::Zero));
}

void VornVertexAssembler2::emitLoopFooter(LoopFooterBlock& footer) {
  if (!HasJumps(*footer.header)) return VornVertexAssembler::emitLoopFooter(footer);
  emitPredicateWord({.opcode = ToUnderlying(MathOp::PredSetPop), .math = true}, counter(), counter());
  SetPredicateMode(footer, PredicateMode::IfSet);
  emitInstructionList(footer);
  closeLoop();
}

void VornVertexAssembler2::emitPostLoopFooter(PostLoopFooterBlock& footer) {
  if (HasJumps(*footer.header)) {
    --loopsWithJumps_;
    const int saved = savedCounters_.back();
    savedCounters_.pop_back();
    if (saved < 0) {
      resetCounter();
    } else {
      SourceWord value{.registerNumber = static_cast<uint8_t>(saved)};
      value.selects.fill(Select::W);
      emitPredicateWord({.opcode = ToUnderlying(MathOp::PredSetRestore), .math = true}, value, value);
    }
    SetPredicateMode(footer, isPredicated() ? PredicateMode::IfSet : PredicateMode::Always);
  }
  emitInstructionList(footer);
}

void VornVertexAssembler2::emitBreak(JumpBlock& jump) {
  OperationWord clear = kWhereTrue;
  clear.opcode = ToUnderlying(MathOp::PredSetClear);
  clear.math = true;
  emitPredicateWord(clear, counter(), counter());
  emitInstructionList(jump);
}

void VornVertexAssembler2::emitContinue(JumpBlock& jump) {
  OperationWord count = kWhereTrue;
  count.opcode = ToUnderlying(VectorOp::Add);
  for (int level = 0; level < jump.openIfs; ++level) emitPredicateWord(count, counter(), Constant(Select::One));
  OperationWord push = kWhereTrue;
  push.opcode = ToUnderlying(VectorOp::PredSetEPush);
  emitPredicateWord(push, counter(), Constant(Select::One));
  emitInstructionList(jump);
}

}  // namespace vek::sc
