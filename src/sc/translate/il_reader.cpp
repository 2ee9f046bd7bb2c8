/*
 * Rewrites an IL program as one list of instructions in which calls are inlined and switches have
 * become ifs, leaving ifs and loops as the only blocks. The Reader does all its work in its
 * constructor: it finds the subroutines, then reads the main program as a body, with sequence()
 * and statement() calling each other down through the nesting. A jump to the end of a subroutine
 * or switch clears a flag, and the code behind it is guarded by that flag. Outcome carries upwards
 * which ends may have been jumped to. The list points into the given program as well as to
 * instructions made here, so that program must outlive it.
 */
#include "sc/translate/il_reader.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/scope.h"
#include "sc/compiler_context.h"

namespace vek::sc {
namespace {

using namespace il;
using Position = const Instruction*;

constexpr int kMaxCallDepth = 32;
constexpr int kMaxNesting = 512;
/// Subroutines that call each other twice would otherwise double the program at each level.
constexpr size_t kMaxStatements = 1 << 18;
/// Above any number that a token can hold.
constexpr int kFirstOwnTemp = 0x10000;

bool OpensBlock(Opcode opcode) { return OpensIf(opcode) || OpensLoop(opcode) || opcode == Opcode::Switch; }
bool ClosesBlock(Opcode opcode) {
  return opcode == Opcode::EndIf || opcode == Opcode::EndLoop || opcode == Opcode::EndSwitch;
}
// Func counts as an end because a subroutine's code runs up to the next one's head.
bool EndsSequence(Opcode opcode) {
  return ClosesBlock(opcode) || opcode == Opcode::Else || opcode == Opcode::Case || opcode == Opcode::Default ||
         opcode == Opcode::EndMain || opcode == Opcode::Func;
}
bool IsReturn(Opcode opcode) {
  return opcode == Opcode::Ret || opcode == Opcode::RetDynamic || opcode == Opcode::RetZero ||
         opcode == Opcode::RetNonZero;
}

/// The `if` that makes the same test as a conditional jump or call.
Opcode TestOf(Opcode opcode) {
  using enum Opcode;
  switch (opcode) {
    case BreakC:
    case ContinueC: return IfC;
    case CallNz: return IfNz;
    case BreakZero:
    case ContinueZero:
    case CallZero:
    case RetZero: return IfZero;
    default: return IfNonZero;
  }
}

// Only relative addressing counts as a read here, whether in the destination or in a source.
bool ReadsLoopCounter(const Instruction& instruction) {
  const auto indexes = [](const Register& reg) {
    return reg.relative && reg.relative->from == RelativeIndex::From::LoopCounter;
  };
  const auto sources = instruction.sources();
  return indexes(instruction.dest.reg) ||
         std::any_of(sources.begin(), sources.end(), [&](auto& s) { return indexes(s.reg); });
}

class Reader {
 public:
  Reader(CompilerContext& context, const Program& program, const KnownConstants& constants)
      : context_(context), constants_(constants), end_(program.instructions.data() + program.instructions.size()) {
    for (const Instruction& instruction : program.instructions) {
      // The entry points behind the Func, as a Func itself would end the sequence at once.
      if (instruction.opcode == Opcode::Func) subroutines_[instruction.label()] = &instruction + 1;
    }
    // Most programs call nothing and come out about as long as they went in.
    out_.code.reserve(program.instructions.size());
    body(program.instructions.data());
    // The blanks can go only now: regions and loops remember places in the list by index, and
    // removing an element earlier would shift them.
    std::erase_if(out_.code, [](const Instruction* instruction) { return instruction->opcode == Opcode::Nop; });
  }

  StructuredIl take() { return std::move(out_); }

 private:
  /// A subroutine's body or a switch: something whose end can be jumped to.
  struct Region {
    /// Non-zero until the jump is taken.
    Register flag;
    /// The place that is kept for setting the flag.
    size_t start;
    /// How many loops were open where it began.
    size_t loops;
  };
  struct Loop {
    int jumps = 0;
    bool counterRead = false;
  };
  /// What reading a statement or a sequence has found.
  struct Outcome {
    /// The regions that it may leave, by their place in `regions_`.
    std::set<size_t> leaves = {};
    // When false, the rest of the enclosing sequence cannot be reached and is skipped.
    bool fallsThrough = true;
  };

  /// Puts statements one after another, each under the guards that the earlier ones call for.
  class Sequence {
   public:
    explicit Sequence(Reader& reader) : reader_(reader) {}

    bool reachable() const { return outcome_.fallsThrough; }

    // Guards are opened only when another statement really follows, and stay open until finish(),
    // so they nest. From "if a { ret } b c" comes: flag = 1, if a { flag = 0 }, if flag { b c }.
    void beginStatement() {
      for (size_t region : std::exchange(unguarded_, {})) {
        reader_.emit(Opcode::IfNonZero, {}, reader_.regions_[region].flag);
        ++guards_;
      }
    }
    void endStatement(const Outcome& statement) {
      outcome_.fallsThrough = statement.fallsThrough;
      for (size_t region : statement.leaves) {
        outcome_.leaves.insert(region);
        // Inside one of the region's loops the jump has become a break, which needs no guard.
        if (!reader_.insideLoopOf(region)) unguarded_.push_back(region);
      }
    }
    Outcome finish() {
      for (; guards_ > 0; --guards_) reader_.emit(Opcode::EndIf);
      return outcome_;
    }

   private:
    Reader& reader_;
    Outcome outcome_;
    std::vector<size_t> unguarded_;
    int guards_ = 0;
  };

  void emit(Opcode opcode, const Dest& dest = {}, const Source& a = {}, const Source& b = {}) {
    place(make({opcode, 0, dest, {a, b}}));
  }
  // The list keeps the returned pointer, so `made` must not move its elements when it grows.
  const Instruction* make(const Instruction& instruction) { return &out_.made.emplace_back(instruction); }
  void place(const Instruction* instruction) { out_.code.push_back(instruction); }
  Register newTemp() { return Temp(nextTemp_++); }
  // True if a loop has been opened since the region began, in which case leaving the region also
  // means breaking out of that loop.
  bool insideLoopOf(size_t region) const { return loops_.size() > regions_[region].loops; }
  bool atSequenceEnd(Position at) const { return at == end_ || EndsSequence(at->opcode); }

  Position skipSequence(Position at) const {
    // Nested blocks are stepped over whole, so an Else or Case inside them does not stop the
    // search. If `at` is already at an end, it stays there.
    for (int depth = 0; depth > 0 || !atSequenceEnd(at); ++at)
      depth += OpensBlock(at->opcode) - ClosesBlock(at->opcode);
    return at;
  }

  /// Leaves `at` on the instruction that ends the sequence.
  Outcome sequence(Position& at, bool outermost = false) {
    const ScopedValue nested(nesting_, nesting_ + 1);
    Sequence statements(*this);
    // At the top level of a body a plain Ret is simply the end, so it needs neither a flag nor a
    // jump.
    while (statements.reachable() && !atSequenceEnd(at) && !(outermost && at->opcode == Opcode::Ret)) {
      // The count runs over the whole program and includes inlined code each time: a subroutine of
      // 10 statements called twice adds 20.
      if (nesting_ > kMaxNesting || ++statementCount_ > kMaxStatements)
        context_.raiseError(CompileError::ProgramTooLong);
      statements.beginStatement();
      statements.endStatement(statement(at));
    }
    // What stands behind a jump or the final Ret is dropped here, which also puts `at` where the
    // callers expect it.
    at = skipSequence(at);
    return statements.finish();
  }

  Outcome statement(Position& at) {
    const Instruction& instruction = *at++;
    const Opcode opcode = instruction.opcode;
    if (ReadsLoopCounter(instruction)) {
      // The read is charged to all open loops, so none of them is later removed as a single pass
      // while its counter is needed.
      for (Loop& loop : loops_) loop.counterRead = true;
    }
    if (OpensIf(opcode)) return branch(instruction, at);
    if (OpensLoop(opcode)) return loop(instruction, at);
    if (opcode == Opcode::Switch) return selection(instruction, at);
    if (IsCall(opcode) || IsBreak(opcode) || IsContinue(opcode) || IsReturn(opcode)) return transferIf(instruction);

    const bool inert = opcode == Opcode::Comment || opcode == Opcode::DataBlock || opcode == Opcode::EndInline;
    // Declarations and inert instructions do not enter the list; they must be looked up in the
    // program itself.
    if (!inert && !instruction.isDeclaration()) place(&instruction);
    return {};
  }

  // Branches.

  std::optional<float> knownFloat(const Source& source) const {
    const auto* bits = source.reg.type == RegisterType::ConstFloat ? constants_.find(source.reg) : nullptr;
    const Select select = source.swizzle[0];
    if (!bits || source.hasArithmeticModifier()) return std::nullopt;
    // A selection that is no component stands for a constant: 1 for Select::One, otherwise 0. The
    // absolute value is applied before the sign, so 3 with both modifiers gives -3.
    float value =
        IsComponent(select) ? std::bit_cast<float>((*bits)[static_cast<size_t>(select)]) : select == Select::One;
    if (source.absolute) value = std::fabs(value);
    return source.negate & kMaskX ? -value : value;
  }

  std::optional<bool> knownResult(const Instruction& test) const {
    // Without the option each test counts as unknown, and both arms are kept.
    if (!context_.isOptionEnabled(Option::FoldConstantBranches)) return std::nullopt;
    if (test.opcode == Opcode::IfNz) {
      if (const auto* bits = constants_.find(test.source[0].reg)) return (*bits)[0] != 0;
    } else if (test.opcode == Opcode::IfC) {
      const auto a = knownFloat(test.source[0]), b = knownFloat(test.source[1]);
      if (a && b) return Holds(test.relation(), *a, *b);
    }
    return std::nullopt;
  }

  Outcome branch(const Instruction& test, Position& at) {
    const std::optional<bool> known = knownResult(test);
    Outcome outcome;
    if (!known) place(&test);
    // The first round reads the arm behind the test, the second the one behind Else, if there is
    // one. With a known result the test disappears and only the chosen arm is read, so a jump in
    // it also makes the code after the branch unreachable. With an unknown result that code stays
    // reachable.
    for (bool firstArm : {true, false}) {
      if (!known) {
        outcome.leaves.merge(sequence(at).leaves);
        emit(at->opcode);
      } else if (known == firstArm) {
        outcome = sequence(at);
      } else {
        at = skipSequence(at);
      }
      if (at++->opcode == Opcode::EndIf) break;
    }
    return outcome;
  }

  Outcome selection(const Instruction& head, Position& at) {
    const Source selector = copyOfX(head.source[0]);
    const Register anyMatch = copyOfX(kZero), entered = copyOfX(kZero);
    std::map<Position, Register> matches;
    // Anything between the head and the first label cannot be reached and is skipped.
    at = skipSequence(at);
    // All labels are compared before any case body runs, since a default in the middle must know
    // whether a later case matches. Starting behind each label, the search steps over nested
    // switches.
    for (Position label = at; label->opcode != Opcode::EndSwitch; label = skipSequence(label + 1)) {
      if (label->opcode != Opcode::Case) continue;
      const Register match = matches[label] = copyOfX(label->source[0]);
      emit(Opcode::IEq, match.masked(kMaskX), match, selector);
      emit(Opcode::IOr, anyMatch.masked(kMaskX), anyMatch, match);
    }
    const Register noMatch = newTemp();
    // This is a bitwise not, so it relies on IEq giving all ones for a match: no match turns 0
    // into all ones, a match gives 0.
    emit(Opcode::INot, noMatch.masked(kMaskX), anyMatch);

    // The region starts behind the comparisons, and for the cases below a break now means leaving
    // the switch.
    const ScopedValue breakTarget(breakTarget_, std::optional(beginRegion()));
    Sequence cases(*this);
    while (at->opcode != Opcode::EndSwitch) {
      cases.beginStatement();
      // Once set, `entered` stays set, which gives the fall into the next case. For the value 2
      // and cases 1, 2 and 3, it is zero at case 1 and non-zero at 2 and 3; a break in case 2
      // keeps 3 from running through the region's flag.
      emit(Opcode::IOr, entered.masked(kMaskX), entered, at->opcode == Opcode::Case ? matches[at] : noMatch);
      emit(Opcode::IfNonZero, {}, entered);
      // Only the leaves are taken over: the case runs under a condition, so the next one is
      // reachable even if this one ends in a jump.
      const Outcome outcome{sequence(++at).leaves};
      emit(Opcode::EndIf);
      cases.endStatement(outcome);
    }
    ++at;
    return endRegion(cases.finish());
  }

  Register copyOfX(const Source& source) {
    const Register copy = newTemp();
    emit(Opcode::Mov, copy.masked(kMaskX), source);
    return copy;
  }

  // Loops.

  bool runsAtLeastOnce(const Instruction& head) const {
    if (head.opcode == Opcode::WhileLoop) return true;
    const auto* control = constants_.find(head.source[0].reg);
    // The first component is the number of passes. If the constant is unknown, zero or negative,
    // the loop may not run at all.
    return control && static_cast<int32_t>((*control)[0]) >= 1;
  }

  Outcome loop(const Instruction& head, Position& at) {
    const size_t start = out_.code.size();
    place(&head);
    loops_.emplace_back();
    // Clearing the target makes a break inside this loop leave the loop, even when the loop stands
    // in a switch.
    const ScopedValue breakTarget(breakTarget_, std::optional<size_t>());
    const Outcome outcome{sequence(at).leaves};
    const Loop loop = loops_.back();
    // The loop must be closed before the leaves are examined below, because insideLoopOf() is then
    // to ask about the loops around it.
    loops_.pop_back();
    ++at;

    // The body runs exactly once if its one jump is a break at its very end. A break under a
    // condition would have an EndIf behind it, so looking at the last instruction is enough.
    const bool singlePass =
        loop.jumps == 1 && out_.code.back()->opcode == Opcode::Break && !loop.counterRead && runsAtLeastOnce(head);
    if (singlePass && context_.isOptionEnabled(Option::RemoveSinglePassLoops)) {
      // Head and break are blanked instead of erased, which keeps the indexes of the open regions
      // valid.
      out_.code[start] = out_.code.back() = make({});
    } else {
      emit(Opcode::EndLoop);
    }

    // A jump that has broken out of this loop goes on to break out of the next.
    for (size_t region : outcome.leaves) {
      if (!insideLoopOf(region)) continue;
      emit(Opcode::IfZero, {}, regions_[region].flag);
      jumpInLoop(Opcode::Break);
      emit(Opcode::EndIf);
    }
    return outcome;
  }

  Outcome jumpInLoop(Opcode jump) {
    // At least one loop must be open. The breaks that loop() adds for outer loops are counted here
    // too, so those loops are not mistaken for a single pass.
    ++loops_.back().jumps;
    emit(jump);
    return {.fallsThrough = false};
  }

  // Regions, and the jumps to their ends.

  size_t beginRegion() {
    // The blank reserves the place where leave() may later set the flag. Inside a loop that place
    // is within the loop's body, so the flag is set afresh on each pass.
    regions_.push_back({newTemp(), out_.code.size(), loops_.size()});
    emit(Opcode::Nop);
    return regions_.size() - 1;
  }

  Outcome endRegion(Outcome inner) {
    regions_.pop_back();
    inner.leaves.erase(regions_.size());
    // The jumps to this region's end arrive here, so the code behind it is reachable even if the
    // inside ended with a jump.
    return {inner.leaves};
  }

  Outcome leave(size_t region) {
    const Dest flag = regions_[region].flag.masked(kMaskX);
    // The flag is set at the region's start only once some jump needs it; a region that is never
    // left keeps its blank and costs nothing. Further jumps just replace the instruction with an
    // equal one.
    out_.code[regions_[region].start] = make({Opcode::Mov, 0, flag, {kOne}});
    emit(Opcode::Mov, flag, kZero);
    if (insideLoopOf(region)) jumpInLoop(Opcode::Break);
    return {{region}, false};
  }

  Outcome body(Position at) {
    // Subroutines that call themselves, directly or through others, would be inlined without end;
    // this limit stops them.
    if (callDepth_ > kMaxCallDepth) context_.raiseError(CompileError::ProgramTooLong);
    const ScopedValue depth(callDepth_, callDepth_ + 1);
    // Each inlined call has its own region and flag, so a return in it leaves that call and not
    // its caller.
    const ScopedValue returnTarget(returnTarget_, beginRegion());
    return endRegion(sequence(at, true));
  }

  Outcome transfer(const Instruction& instruction) {
    // The body is read from the start at each call, with a position of its own, so the caller's
    // place does not move. A label without a subroutine makes at() throw.
    if (IsCall(instruction.opcode)) return body(subroutines_.at(instruction.label()));
    if (IsReturn(instruction.opcode)) return leave(returnTarget_);
    if (IsContinue(instruction.opcode)) return jumpInLoop(Opcode::Continue);
    return breakTarget_ ? leave(*breakTarget_) : jumpInLoop(Opcode::Break);
  }

  Outcome transferIf(const Instruction& instruction) {
    if (instruction.sources().empty()) return transfer(instruction);
    const Instruction test{TestOf(instruction.opcode), instruction.control, {}, instruction.source};
    // If the test is known to hold, the jump is unconditional and what follows it is unreachable;
    // if it is known to fail, nothing is put in the list.
    if (const auto known = knownResult(test)) return *known ? transfer(instruction) : Outcome{};
    place(make(test));
    // The jump may not be taken, so only its leaves are passed on and the next statement stays
    // reachable.
    const Outcome outcome{transfer(instruction).leaves};
    emit(Opcode::EndIf);
    return outcome;
  }

  CompilerContext& context_;
  const KnownConstants& constants_;
  Position end_;
  std::map<unsigned, Position> subroutines_;
  StructuredIl out_;

  std::vector<Region> regions_;
  std::vector<Loop> loops_;
  size_t returnTarget_ = 0;
  /// The switch that a break leaves; nothing when it leaves a loop.
  std::optional<size_t> breakTarget_;
  int callDepth_ = 0;
  int nesting_ = 0;
  size_t statementCount_ = 0;
  int nextTemp_ = kFirstOwnTemp;
};

}  // namespace

StructuredIl ReadStructuredIl(CompilerContext& context, const Program& program, const KnownConstants& constants) {
  return Reader(context, program, constants).take();
}

}  // namespace vek::sc
