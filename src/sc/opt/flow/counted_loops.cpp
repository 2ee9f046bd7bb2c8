#include <bit>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/normalize.h"
#include "sc/opt/flow/flow_steps.h"
#include "sc/opt/passes.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// The largest number of rounds that a loop may be given as a count of its own.
constexpr int kMostRounds = 4096;

/// A while loop that counts: a phi of the header starts at a literal and grows by a literal step, and the test at the
/// top of the body that leads to the break compares it with a literal bound.
struct CountedLoop {
  LoopHeaderBlock* header = nullptr;
  IRInst* phi = nullptr;
  int channel = 0;
  bool isFloat = false;
  Literal start, step, bound;
  /// The bound is the first operand of the compare.
  bool boundFirst = false;
  IRInst* compare = nullptr;
  /// The first arm of the exit test runs when the compare fails.
  bool firstArmOnFailure = false;
  IRBlock* testBlock = nullptr;  ///< In front of the exit test, the first block of the body.
  IfHeaderBlock* exitTest = nullptr;
  IRBlock* exitArm = nullptr;
  JumpBlock* breakBlock = nullptr;
  IRBlock* stayArm = nullptr;
};

/// The literal that source i reads in the component it reads at `channel`, when it is a plain literal. An instruction
/// of floats may also take it negated or as its magnitude, which a step down by a literal is.
std::optional<Literal> LiteralRead(const IRInst& inst, int i, int channel, bool readsFloats = false) {
  const IROperand& operand = inst.source(i);
  const int component = operand.swizzle[channel];
  const IRInst* def = operand.def();
  if (!def || (operand.hasModifier() && !readsFloats) || component >= kChannels ||
      def->dest.file == RegFile::ConstBuffer || !def->hasLiteralChannel(component))
    return std::nullopt;
  constexpr uint32_t kSign = 0x8000'0000;
  Literal value = def->literal()[component];
  if (operand.abs) value.bits &= ~kSign;
  if (operand.neg) value.bits ^= kSign;
  return value;
}

/// Source i reads the induction phi's own channel at `channel`.
bool ReadsInduction(const IRInst& inst, int i, int channel, const CountedLoop& loop) {
  const IROperand& operand = inst.source(i);
  return operand.def() == loop.phi && !operand.hasModifier() && operand.swizzle[channel] == loop.channel;
}

/// A phi of one channel whose back-edge value adds a literal to it, and whose entry value is a copied literal.
bool MatchInduction(CountedLoop& loop, IRInst& phi) {
  const ChannelSet written = phi.writtenChannels();
  if (phi.lastReadSource() != 2 || written.count() != 1) return false;
  loop.phi = &phi;
  loop.channel = *written.begin();
  IRInst* entry = phi.sourceDef(1);
  IRInst* increment = phi.sourceDef(2);
  if (!entry || !increment || phi.source(1).hasModifier() || phi.source(2).hasModifier()) return false;
  const int entryChannel = phi.source(1).swizzle[loop.channel];
  int stepChannel = phi.source(2).swizzle[loop.channel];
  if (entryChannel >= kChannels || stepChannel >= kChannels) return false;
  // The value round the loop may be a copy of the sum.
  while (increment->isPlainMove() && increment->writesChannel(stepChannel)) {
    stepChannel = increment->source(1).swizzle[stepChannel];
    increment = increment->sourceDef(1);
    if (!increment || stepChannel >= kChannels) return false;
  }

  // The step: the increment adds a literal to the phi's channel, in the channel that the phi reads back.
  if (!increment->is(Op::ADD_V, Op::ADDi) || !increment->writesChannel(stepChannel) || increment->hasResultModifier())
    return false;
  loop.isFloat = increment->is(Op::ADD_V);
  int stepSource = 0;
  for (int i = 1; i <= 2; ++i) {
    if (ReadsInduction(*increment, i, stepChannel, loop)) stepSource = 3 - i;
  }
  if (stepSource == 0) return false;
  const std::optional<Literal> step = LiteralRead(*increment, stepSource, stepChannel, loop.isFloat);
  if (!step) return false;
  loop.step = *step;

  // The start: a move of a literal.
  if (!entry->isPlainMove() || entry->has(InstFlag::Pinned)) return false;
  const std::optional<Literal> start = LiteralRead(*entry, 1, entryChannel);
  if (!start) return false;
  // The bits count, whatever the literal's type says: value numbering keeps one literal for 0 and 0.0.
  loop.start = *start;
  return true;
}

bool IsFloatCompare(Op op) {
  return op == Op::SETE_V || op == Op::SETNE_V || op == Op::SETGT_V || op == Op::SETGE_V || op == Op::SETE_DX10 ||
         op == Op::SETNE_DX10 || op == Op::SETGT_DX10 || op == Op::SETGE_DX10;
}
bool IsIntCompare(Op op) { return op == Op::SETEi || op == Op::SETNEi || op == Op::SETGTi || op == Op::SETGEi; }

/// The front ends may turn a compare's result into the condition with a compare of it against zero: that tests the
/// inner compare, or its opposite, since a compare gives zero when it fails and a value that is no zero (1, or all bits
/// set, which is no number and so unequal to zero) when it holds. Steps `compare` and `channel` in to the compare that
/// decides, and says whether the sense turned over.
bool LookThroughTruthTests(IRInst*& compare, int& channel, bool isFloat) {
  bool inverted = false;
  while (compare->is(isFloat ? Op::SETNE_V : Op::SETNEi, isFloat ? Op::SETE_V : Op::SETEi) &&
         !compare->hasResultModifier()) {
    int other = 0;
    for (int i = 1; i <= 2; ++i) {
      const std::optional<Literal> zero = LiteralRead(*compare, i, channel);
      if (zero && zero->isZero()) other = 3 - i;
    }
    if (other == 0) break;
    IRInst* inner = compare->sourceDef(other);
    const IROperand& read = compare->source(other);
    const int innerChannel = read.swizzle[channel];
    if (!inner || read.hasModifier() || innerChannel >= kChannels || inner->hasResultModifier() ||
        !inner->writesChannel(innerChannel) || !(isFloat ? IsFloatCompare(inner->op()) : IsIntCompare(inner->op())))
      break;
    inverted ^= compare->is(isFloat ? Op::SETE_V : Op::SETEi);
    compare = inner;
    channel = innerChannel;
  }
  return inverted;
}

/// The if at the top of the body that leaves the loop through a break in one arm, on a compare of the induction
/// channel with a literal bound.
bool MatchExit(CountedLoop& loop) {
  LoopHeaderBlock& header = *loop.header;
  IRBlock* test = header.successor(0);
  if (!test || !test->isSimple() || test->numSuccessors() != 1) return false;
  auto* exit = test->successor()->as<IfHeaderBlock>();
  if (!exit || exit->isStatic() || !exit->secondArm || !exit->condition->is(Op::IR_CMP1D)) return false;
  for (const IRInst* inst : test->instructions()) {
    // What the test block does runs once more on the way out.
    if (!inst->isAluOp() || inst->has(InstFlag::Pinned | InstFlag::Keep | InstFlag::Root)) return false;
  }
  if (!exit->footer->isEmpty() || exit->footer->numPredecessors() != 1 || exit->footer->numSuccessors() != 1)
    return false;

  const IRInst& condition = *exit->condition;
  IRInst* compare = condition.sourceDef(1);
  int tested = condition.source(1).swizzle[kX];
  if (!compare || condition.source(1).hasModifier() || tested >= kChannels || compare->hasResultModifier() ||
      !compare->writesChannel(tested) || !(loop.isFloat ? IsFloatCompare(compare->op()) : IsIntCompare(compare->op())))
    return false;
  if (condition.compareKind == CompareKind::Equal || condition.compareKind == CompareKind::IntEqual) {
    loop.firstArmOnFailure = true;
  } else if (condition.compareKind != CompareKind::NotEqual && condition.compareKind != CompareKind::IntNotEqual) {
    return false;
  }
  if (LookThroughTruthTests(compare, tested, loop.isFloat)) loop.firstArmOnFailure = !loop.firstArmOnFailure;
  int boundSource = 0;
  for (int i = 1; i <= 2; ++i) {
    if (ReadsInduction(*compare, i, tested, loop)) boundSource = 3 - i;
  }
  if (boundSource == 0) return false;
  const std::optional<Literal> bound = LiteralRead(*compare, boundSource, tested, loop.isFloat);
  if (!bound) return false;
  loop.bound = *bound;
  loop.boundFirst = boundSource == 1;
  loop.compare = compare;

  // One arm is an empty block and a break of this loop.
  for (int arm = 0; arm < 2; ++arm) {
    IRBlock* exitArm = arm == 0 ? exit->firstArm : exit->secondArm;
    IRBlock* stayArm = arm == 0 ? exit->secondArm : exit->firstArm;
    auto* jump = exitArm->numSuccessors() == 1 ? exitArm->successor()->as<JumpBlock>() : nullptr;
    if (!exitArm->isEmpty() || exitArm->numPredecessors() != 1 || !jump || !jump->is(BlockKind::Break) ||
        jump->loop != &header || jump->numPredecessors() != 1 || jump->successor() != header.postFooter)
      continue;
    if (arm == 1) loop.firstArmOnFailure = !loop.firstArmOnFailure;
    loop.exitArm = exitArm;
    loop.stayArm = stayArm;
    loop.breakBlock = jump;
  }
  loop.testBlock = test;
  loop.exitTest = exit;
  return loop.breakBlock != nullptr;
}

/// Whether the loop leaves at the top of a round where the phi holds `value`.
bool Leaves(const CountedLoop& loop, Literal value) {
  bool holds = false;
  if (loop.isFloat) {
    const float a = loop.boundFirst ? loop.bound.asFloat() : value.asFloat();
    const float b = loop.boundFirst ? value.asFloat() : loop.bound.asFloat();
    holds = EvaluateCompare(*loop.compare, a, b);
  } else {
    const int32_t a = loop.boundFirst ? loop.bound.asInt() : value.asInt();
    const int32_t b = loop.boundFirst ? value.asInt() : loop.bound.asInt();
    switch (CompareKindOf(*loop.compare)) {
      case CompareKind::Equal: holds = a == b; break;
      case CompareKind::NotEqual: holds = a != b; break;
      case CompareKind::Greater: holds = a > b; break;
      case CompareKind::GreaterEqual: holds = a >= b; break;
      default: VEK_ASSERT(!"an integer compare without a relation");
    }
  }
  // The break is taken when its arm runs.
  const bool firstArmRuns = holds != loop.firstArmOnFailure;
  return firstArmRuns == (loop.exitArm == loop.exitTest->firstArm);
}

/// The number of rounds before the test leaves, found by running the counter as the loop does, so that a float
/// counter rounds as it would; none when the loop would not leave within the limit.
std::optional<int> CountRounds(const CountedLoop& loop) {
  Literal value = loop.start;
  for (int rounds = 0; rounds < kMostRounds; ++rounds) {
    if (loop.isFloat && std::isnan(value.asFloat())) return std::nullopt;
    if (Leaves(loop, value)) return rounds;
    value = loop.isFloat ? Literal::ofFloat(value.asFloat() + loop.step.asFloat())
                         : Literal{LiteralType::Int, value.bits + loop.step.bits};
  }
  return std::nullopt;
}

/// Each instruction of the test block runs twice: a copy at the top of each round, for the body, and the instruction
/// itself on the way out, where the values that the break saw are read after the loop.
void SplitTestBlock(const CountedLoop& loop, IRBlock& leave) {
  std::unordered_map<const IRInst*, IRInst*> copies;
  std::vector<IRInst*> originals;
  for (IRInst* inst : loop.testBlock->instructions()) originals.push_back(inst);
  for (IRInst* inst : originals) {
    IRInst* copy = inst->clone();
    copies[inst] = copy;
    loop.testBlock->insertBefore(inst, copy);
  }
  const auto redirect = [&](IRInst* inst, int first, int last) {
    for (int i = first; i <= last; ++i) {
      const auto found = copies.find(inst->sourceDef(i));
      if (found != copies.end()) inst->setSourceDef(i, found->second);
    }
  };
  // In the block's order, not the table's: the order in which the copies are rebound is the order of their readers.
  for (IRInst* inst : originals) {
    IRInst* copy = copies[inst];
    redirect(copy, 1, copy->lastSource());
  }
  for (IRBlock* block = loop.stayArm; block && block != loop.header->footer; block = block->next()) {
    for (IRInst* inst : block->instructions()) redirect(inst, 1, inst->lastSource());
  }
  for (IRInst* phi : loop.header->phis()) redirect(phi, 2, 2);
  for (IRInst* inst : originals) leave.append(inst);
}

/// The break's values now leave through the block that runs when the count is done.
void MergeBreakIntoCountEnd(const CountedLoop& loop, IRBlock& leave) {
  IRBlock& post = *loop.header->postFooter;
  const int breakSource = post.phiSourceIndex(loop.breakBlock);
  const int leaveSource = post.phiSourceIndex(&leave);
  for (IRInst* phi : post.phis()) {
    phi->setSource(leaveSource, phi->source(breakSource));
    phi->removeSource(breakSource);
    if (phi->lastReadSource() == 1) phi->rebuildAs(Op::MOV_V, {phi->source(1)});
  }
  post.predecessors.erase(post.predecessors.begin() + (breakSource - 1));
}

void RemoveBlock(IRBlock* block) {
  block->successors.clear();
  block->predecessors.clear();
  block->removeFromFlowGraph();
}

bool RewriteCountedLoop(FlowGraph& graph, const CountedLoop& loop, int rounds) {
  // Without a free register the loop stays as it is rather than fail the compile.
  const std::optional<int> slot = graph.target().takeFreeConstant(RegFile::IntLiteral);
  if (!slot) return false;
  LoopHeaderBlock& header = *loop.header;
  IRRegister* count = graph.registers.findOrCreate(RegFile::IntLiteral, *slot);
  count->firstDefinition()->editLiteral() = {Literal::ofInt(rounds), Literal::ofInt(0), Literal::ofInt(1),
                                             Literal::ofInt(0)};
  header.form = LoopForm::Repeat;
  --header.breakCount;
  header.start->changeOpcode(Op::IR_LOOP_START);
  header.start->setSource(1, {count->firstDefinition(), Swizzle::replicate(kX)});

  // The breaks of the stay arm no longer pass the exit test's if.
  for (IRBlock* block = loop.stayArm; block && block != loop.exitTest->footer; block = block->next()) {
    if (auto* jump = block->as<JumpBlock>(); jump && jump->loop == &header) --jump->openIfs;
  }

  IRBlock& leave = *header.successor(1);
  SplitTestBlock(loop, leave);
  MergeBreakIntoCountEnd(loop, leave);

  // The test block runs straight on into the stay arm, and the stay arm's end into what followed the exit test.
  IRBlock* test = loop.testBlock;
  test->successors.assign({loop.stayArm});
  loop.stayArm->predecessors.assign({test});
  IfFooterBlock* footer = loop.exitTest->footer;
  IRBlock* armEnd = footer->predecessor();
  IRBlock* behind = footer->successor();
  armEnd->replaceSuccessor(footer, behind);
  behind->replacePredecessor(footer, armEnd);
  loop.exitTest->condition->remove();
  for (IRBlock* block : {loop.exitArm, static_cast<IRBlock*>(loop.breakBlock), static_cast<IRBlock*>(footer),
                         static_cast<IRBlock*>(loop.exitTest)})
    RemoveBlock(block);
  return true;
}

/// A while loop, or a loop whose count only stands for "until a break": the largest counts that the front ends give.
bool RunsUntilABreak(const LoopHeaderBlock& header) {
  if (header.form == LoopForm::While) return true;
  const IRInst* control = header.controlDef();
  if (header.usesCounter || !control || !control->hasLiteralChannel(kX) ||
      control->literal()[kX].type != LiteralType::Int)
    return false;
  const int32_t count = control->literal()[kX].asInt();
  return count == 255 || count == 65535;
}

bool ConvertLoop(FlowGraph& graph, LoopHeaderBlock& header) {
  if (!RunsUntilABreak(header) || header.numPredecessors() != 2 || header.hasContinue || header.breakCount < 1 ||
      header.numSuccessors() != 2 || header.successor(1)->numPredecessors() != 1)
    return false;
  for (IRInst* phi : header.phis()) {
    CountedLoop loop{.header = &header};
    if (!MatchInduction(loop, *phi) || !MatchExit(loop)) continue;
    const std::optional<int> rounds = CountRounds(loop);
    if (rounds && RewriteCountedLoop(graph, loop, *rounds)) return true;
  }
  return false;
}

}  // namespace

bool ConvertCountedLoops(FlowGraph& graph) {
  bool changed = false;
  std::vector<LoopHeaderBlock*> headers;
  for (IRBlock* block : graph.blocks()) {
    if (auto* header = block->as<LoopHeaderBlock>()) headers.push_back(header);
  }
  for (LoopHeaderBlock* header : headers) changed |= ConvertLoop(graph, *header);
  if (!changed) return false;
  graph.invalidateOrders();
  RemoveDeadInstructions(graph);
  NormalizeStructuredBlocks(graph);
  ComputeDominators(graph);
  return true;
}

}  // namespace vek::sc
