/*
 * Turns statement trees into flow control and register moves. `initialiseGlobals` runs what stands
 * outside functions, while `runFunction` gives a function fresh registers and passes it to
 * `expand`, which sets up a `Frame` and sends the body through `execute`. The frame holds the
 * registers of locals, the result, the open loops and the flag that records a return. Since a
 * return is no jump here, the statement visitors tell their caller whether that flag may now be
 * set, and the caller adds guards or breaks. A loop becomes copies of its body, one hardware loop
 * or several nested ones.
 */
#include "base/scope.h"
#include "glsl/codegen/generator.h"

namespace vek::glsl {
namespace {

using il::Opcode;

bool IsDefinition(const TIntermNode& node) {
  const auto* aggregate = node.as<TIntermAggregate>();
  return aggregate && aggregate->op == Operator::FunctionDefinition;
}

std::span<TIntermNode* const> TopLevel(const ParsedShader& shader) {
  return shader.root ? shader.root->operands : std::span<TIntermNode* const>();
}

std::span<TIntermNode* const> ParametersOf(const FunctionCode& function) {
  return function.definition->operands.front()->as<TIntermAggregate>()->operands;
}

}  // namespace

std::vector<const TIntermAggregate*> FunctionDefinitions(const ParsedShader& shader) {
  std::vector<const TIntermAggregate*> definitions;
  for (const TIntermNode* node : TopLevel(shader)) {
    if (IsDefinition(*node)) definitions.push_back(node->as<TIntermAggregate>());
  }
  return definitions;
}

void CodeGenerator::initialiseGlobals(const ParsedShader& shader) {
  Frame frame{&shader};
  const ScopedValue current(frame_, &frame);
  for (const TIntermNode* node : TopLevel(shader)) {
    if (!IsDefinition(*node)) execute(node);
  }
}

void CodeGenerator::runFunction(const FunctionCode& function) {
  const Emitter::TempScope scope(out_);
  std::vector<Value> parameters;
  for (const TIntermNode* parameter : ParametersOf(function)) {
    // No uniform has such a name.
    parameters.emplace_back(out_.newTemp(parameter->type)).sampler.name =
        Concat("(", parameter->type.mangledCode(), ")");
  }
  expand(function, parameters, out_.newTemp(function.definition->type));
}

void CodeGenerator::expand(const FunctionCode& function, std::span<const Value> parameters, const Value& result) {
  const TIntermAggregate& definition = *function.definition;
  // Operand 0 holds the parameters and operand 1 the body. Without a body nothing runs and
  // `result` stays unwritten.
  if (definition.operands.size() < 2) return;

  Frame frame{.shader = function.shader, .result = result};
  const ScopedValue current(frame_, &frame);
  for (size_t i = 0; i < parameters.size(); ++i) {
    frame.locals[ParametersOf(function)[i]->as<TIntermSymbol>()->variable] = parameters[i];
  }
  // Temporaries get their registers before the body runs, whichever branch or loop mentions them
  // first. Parameters are in `locals` already, and the `contains` test keeps them bound to the
  // values passed in.
  Traverse(definition, [&](const TIntermNode& node) {
    out_.spendEffort();
    const auto* symbol = node.as<TIntermSymbol>();
    if (symbol && node.type.qualifier == Qualifier::Temporary && !frame.locals.contains(symbol->variable)) {
      frame.locals[symbol->variable] = out_.newTemp(node.type);
    }
    return true;
  });
  // The flag exists only for bodies that return early. It is cleared ahead of the first statement
  // because guards also read it on paths where no return ran.
  if (ReturnsEarly(definition)) setFlag(*(frame.returned = out_.newTemp({BasicType::Bool})), false);
  execute(definition.operands[1]);
}

// Gives true when the statement may have set the frame's `returned` flag. A null statement, such
// as a missing loop terminal, gives false. A loop that arrives here comes without its initialiser,
// so it is never unrolled.
bool CodeGenerator::execute(const TIntermNode* node) {
  if (!node) return false;
  const Descent descent(*this);
  const Emitter::TempScope scope(out_);

  if (const auto* sequence = node->as<TIntermAggregate>(); sequence && sequence->op == Operator::Sequence)
    return visitSequence(*sequence);
  if (const auto* selection = node->as<TIntermSelection>()) return visitSelection(*selection);
  if (const auto* branch = node->as<TIntermBranch>()) return visitBranch(*branch);
  if (const auto* loop = node->as<TIntermLoop>()) return visitLoop(*loop, nullptr);
  evaluate(*node);
  return false;
}

/// In a loop a return is a break. Elsewhere the statements after one that may have returned are guarded by the flag.
bool CodeGenerator::visitSequence(const TIntermAggregate& node) {
  bool mayHaveReturned = false;
  bool needsGuard = false;
  bool guarded = false;
  const TIntermNode* previous = nullptr;
  for (const TIntermNode* statement : node.operands) {
    if (!statement) continue;
    // Say A and C of the statements A, B, C, D may return. One guard opens before B and also
    // covers C; before D it is closed and a new one opened, because C may have changed the flag.
    if (needsGuard) {
      if (std::exchange(guarded, true)) out_.flow(Opcode::EndIf);
      out_.beginIf(frame_->returned->source, false);
    }
    const auto* loop = statement->as<TIntermLoop>();
    const bool returns = loop ? visitLoop(*loop, previous) : execute(statement);
    mayHaveReturned |= returns;
    needsGuard = returns && frame_->loops.empty();
    previous = statement;

    // Nothing reaches what follows a jump. It is still searched for errors.
    const auto* branch = statement->as<TIntermBranch>();
    if (branch && branch->op != Operator::Discard && functions_) break;
  }
  if (guarded) out_.flow(Opcode::EndIf);
  return mayHaveReturned;
}

bool CodeGenerator::visitSelection(const TIntermSelection& node) {
  const Value condition = evaluate(*node.condition);
  out_.beginIf(out_.read(condition));
  bool mayHaveReturned = execute(node.trueBlock);
  if (node.falseBlock) {
    out_.flow(Opcode::Else);
    mayHaveReturned |= execute(node.falseBlock);
  }
  out_.flow(Opcode::EndIf);
  return mayHaveReturned;
}

bool CodeGenerator::visitBranch(const TIntermBranch& node) {
  switch (node.op) {
    case Operator::Continue:
      // The jump would skip the code at the bottom of the loop, so the terminal and a do-while
      // test are written out again here.
      endRound();
      out_.flow(Opcode::Continue);
      return false;
    // The fragment lives on to the end, so that its neighbours keep their derivatives.
    case Operator::Discard:
      out_.write(declare(kKillRegister, SymbolKind::Global, {BasicType::Float}), -il::kOne);
      break;
    case Operator::Return:
      if (node.expression) out_.copy(frame_->result, evaluate(*node.expression));
      if (frame_->returned) setFlag(*frame_->returned, true);
      break;
    default: break;
  }
  if (!frame_->loops.empty()) breakLoop();
  return node.op == Operator::Return && frame_->returned;
}

// Leaves the innermost loop of the frame. The flag has to be set before the break, as it tells the
// hardware loops wrapped around this one not to start it again.
void CodeGenerator::breakLoop() {
  if (const std::optional<Value>& finished = frame_->loops.back().finished) setFlag(*finished, true);
  out_.flow(Opcode::Break);
}

void CodeGenerator::breakUnless(const TIntermTyped& test) {
  const Emitter::TempScope scope(out_);
  const il::Source condition = evaluateLeaf(test);
  // No `finished` flag needs setting on this path: with `whileLoops` on, `loopLevels` gives 1 and
  // the loop has none.
  if (out_.options().whileLoops) return out_.flow(Opcode::BreakZero, {condition});
  out_.beginIf(condition, false);
  breakLoop();
  out_.flow(Opcode::EndIf);
}

void CodeGenerator::endRound() {
  const TIntermLoop& loop = *frame_->loops.back().node;
  execute(loop.terminal);
  if (loop.test && !loop.testFirst) breakUnless(*loop.test);
}

// Neither the test nor the terminal is run: the index is bound to a constant that changes between
// the copies. With start 0, step 2 and count 3 the bodies see 0, 2 and 4, and the register ends at
// 6. No loop is pushed on the frame, so this relies on `unrollable` excluding bodies that jump
// out.
void CodeGenerator::unroll(const TIntermLoop& node, const CountedLoop& counted) {
  const Value index = variable(*counted.index, counted.index->type);
  ConstUnion current = {BasicType::Int, static_cast<uint32_t>(counted.start)};
  frame_->locals[counted.index] = {.type = index.type, .constants = &current};
  for (int round = 0; round < counted.count; ++round) {
    execute(node.body);
    current.bits += counted.step;
  }
  // `current` dies with this call, so the index must go back to its register, which then receives
  // the value it has after the last round.
  frame_->locals[counted.index] = index;
  out_.write(index, out_.constant({&current, 1}));
}

/// A counted loop may end too soon, so where the hardware's nesting has room it is started again by another around it.
int CodeGenerator::loopLevels(const TIntermLoop& node, const std::optional<CountedLoop>& counted) {
  const CodeOptions& options = out_.options();
  const bool mayEndTooSoon = !counted || counted->count > options.mostLoopRounds;
  if (options.whileLoops || !mayEndTooSoon) return 1;
  if (options.loopLevels == 0) return loopNesting_ <= options.deepestDoubledNest ? 2 : 1;
  // What the loops inside need is kept for them. A loop of unknown count shares what they leave with the loops nested
  // in it, which were kept a level each, the inner ones taking what an even share leaves over; it takes at most three:
  // two of a unit that counts in a byte stop after 65,025 rounds, which a count read from a uniform passes.
  constexpr int kUnknownCountLevels = 3;
  const LoopLevelRule rule = {.mostRounds = options.mostLoopRounds, .unrolls = options.unrollLoops};
  const int room = options.loopLevels - openLevels_ - LoopLevelsWithin(node, rule);
  if (!counted) {
    const int inner = LoopNesting(node) - 1;
    // The division rounds up. With four levels, none open and one loop inside that is kept one
    // level, `room` is 3 and `inner` 1, so this loop takes (3 + 1) / 2 = 2, and the inner one
    // later finds 4 - 2 = 2 left.
    return std::clamp((room + inner) / (inner + 1), 1, kUnknownCountLevels);
  }
  const int levels = LevelsForRounds(counted->count, options.mostLoopRounds);
  if (levels > room) {
    out_.reportError(Concat("the loop at line ", std::to_string(node.location.line), " runs ",
                            std::to_string(counted->count),
                            " rounds, more than this chip counts of a loop nested so deep"));
  }
  return levels;
}

bool CodeGenerator::visitLoop(const TIntermLoop& node, const TIntermNode* initialiser) {
  const std::optional<CountedLoop> counted = initialiser ? AnalyzeLoop(node, *initialiser) : std::nullopt;
  if (counted && counted->unrollable && out_.options().unrollLoops) {
    unroll(node, *counted);
    return false;
  }

  const Emitter::TempScope scope(out_);
  // The greatest depth of the whole nest, handed down so that a shallow inner loop decides about
  // doubling with the same number as the deep one beside it.
  const ScopedValue nesting(loopNesting_, std::max(loopNesting_, openLoops_ + LoopNesting(node)));
  const int levels = loopLevels(node, counted);
  // These counters belong to the generator and carry on into a function expanded inside the loop.
  // `frame_->loops` starts empty in each frame, so a return there cannot break a loop of its
  // caller.
  const ScopedValue open(openLoops_, openLoops_ + 1);
  const ScopedValue openLevels(openLevels_, openLevels_ + levels);
  const std::optional<Value> finished = levels > 1 ? std::optional(out_.newTemp({BasicType::Bool})) : std::nullopt;
  const auto breakIf = [this](const Value& flag, auto&& leave) {
    out_.beginIf(flag.source);
    leave();
    out_.flow(Opcode::EndIf);
  };

  out_.code().hasLoop = true;
  // Cleared once, outside all levels. If a hardware loop runs out of rounds the flag is still
  // false, and the level around it resumes with the registers as they stand.
  if (finished) setFlag(*finished, false);
  for (int i = 0; i < levels; ++i) {
    out_.options().whileLoops ? out_.flow(Opcode::WhileLoop)
                              : out_.flow(Opcode::Loop, {il::Register{il::RegisterType::ConstInt}});
  }
  frame_->loops.push_back({&node, finished});
  if (node.test && node.testFirst) breakUnless(*node.test);
  const bool mayHaveReturned = execute(node.body);
  endRound();
  // Popped before the check for a return below, whose `breakLoop` must act on the enclosing loop.
  frame_->loops.pop_back();
  out_.flow(Opcode::EndLoop);
  for (int i = 1; i < levels; ++i) {
    breakIf(*finished, [this] { out_.flow(Opcode::Break); });
    out_.flow(Opcode::EndLoop);
  }

  // A return inside left only this loop. The enclosing one is left here in turn, and after the
  // outermost the guards of `visitSequence` take over.
  if (mayHaveReturned && !frame_->loops.empty()) breakIf(*frame_->returned, [this] { breakLoop(); });
  return mayHaveReturned;
}

}  // namespace vek::glsl
