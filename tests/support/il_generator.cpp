#include "support/il_generator.h"

#include <random>

#include "base/bits.h"
#include "il/builder.h"

namespace vek::test {
namespace {

using namespace il;
using enum Opcode;

constexpr int kConstants = 8;
constexpr int kInputs = 2;
constexpr int kSubroutines = 2;
constexpr int kLoopConstants = 3;
constexpr Register kLimits = Constant(kConstants);
constexpr Register kAddress{RegisterType::Addr};
/// Indexes go up to 3, and a loop counter too, so a relative element is at most 1 past that.
constexpr int kArrayElements = 5;
constexpr Register kArray{RegisterType::IndexedTemp};
constexpr int kTextures = 3;
/// Powers of two, so that a divide by one is as exact as a multiply by its reciprocal.
constexpr Register kDivisors = Constant(kConstants + 1);
/// Integer divisors: 0 and 1, powers of two, and others whose quotients take a multiply.
constexpr Register kIntegerDivisors = Constant(kConstants + 2);
/// Operands of LIT, each a literal.
constexpr int kLitLiterals = 3;
constexpr int kFirstLitLiteral = kConstants + 3;
/// The temporaries that the array of `relativeTemps` holds; scratch registers are numbered above them.
constexpr int kRelativeTemps = 4;
/// The indexes of `partlyWrittenVectors`, each 0 to 3 or 7, which is none of the channels, in the last of the
/// constants that the program is given; and the literals that they are compared with.
constexpr int kIndexConstant = kConstants - 1;
constexpr float kIndexes[] = {0, 1, 2, 3, 7};
constexpr Register kIndexLiterals = Constant(kFirstLitLiteral + kLitLiterals);

/// Every variable holds multiples of a quarter between -7 and 7. An operation that could leave that set goes to a
/// scratch register and is rounded and clamped from there.
class Generator {
 public:
  Generator(uint32_t seed, const IlGeneratorOptions& options)
      : random_(seed),
        options_(options),
        out_(options.stage),
        firstRelativeTemp_(options.temporaries),
        nextTemp_(options.temporaries + (options.relativeTemps ? kRelativeTemps : 0)) {}

  GeneratedIl run() {
    declare();
    for (int i = 0; i < options_.temporaries; ++i) out_.mov(Temp(i), i % 2 ? input() : Constant(below(kConstants)));
    if (options_.relativeAddressing) {
      for (uint32_t i = 0; i < kArrayElements; ++i) out_.mov(Register{kArray.type, 0, {}, i}, source());
    }
    for (int i = 0; options_.relativeTemps && i < kRelativeTemps; ++i) out_.mov(Temp(firstRelativeTemp_ + i), source());
    callable_ = options_.subroutines ? kSubroutines : 0;
    statements(options_.statements, 0, false);
    writeOutputs();

    if (callable_) out_.flow(EndMain);
    inSubroutine_ = true;
    while (callable_ > 0) {
      out_.function(--callable_);
      statements(4, options_.nesting / 2, false);
      out_.flow(Ret);
    }
    result_.program = out_.program();
    return result_;
  }

 private:
  int below(int limit) { return static_cast<int>(random_() % static_cast<unsigned>(limit)); }
  bool oneIn(int n) { return below(n) == 0; }
  Opcode pick(std::initializer_list<Opcode> opcodes) {
    return opcodes.begin()[below(static_cast<int>(opcodes.size()))];
  }
  Relation relation() { return static_cast<Relation>(below(6)); }
  Register variable() { return Temp(below(options_.temporaries)); }
  Register input() { return result_.inputs[below(kInputs)]; }
  Register scratch() { return Temp(nextTemp_++); }
  bool vertex() const { return options_.stage == Stage::Vertex; }

  void declare() {
    for (int i = 0; i < kConstants; ++i) result_.constants.push_back(GeneratedInput(static_cast<uint32_t>(random_())));
    out_.define(kLimits.number, {-7, 7, 3, 0.25f});
    for (int i = 0; i < kLoopConstants; ++i) {
      out_.defineBits({RegisterType::ConstInt, i},
                      {static_cast<uint32_t>(i + below(2)), static_cast<uint32_t>(below(2)), 1, 0});
    }
    for (int i = 0; i < kInputs; ++i) {
      result_.inputs.push_back({vertex() ? RegisterType::Vertex : RegisterType::TexCoord, i});
      vertex() ? out_.declareVertexInput(i) : out_.declareInput(result_.inputs.back());
    }
    if (options_.samples) {
      for (int i = 0; i < kTextures; ++i)
        out_.flow({DclResource, ResourceControl{static_cast<uint8_t>(i), Dimension::D2, Coordinates::Normalized}});
    }
    if (options_.divides) out_.define(kDivisors.number, {2, 0.5f, -4, 0.25f});
    if (options_.integerDivisions) {
      constexpr uint32_t kFirst[] = {0, 1, 8}, kLast[] = {14, 16, 10};
      out_.defineBits(kIntegerDivisors, {kFirst[below(3)], 3, 7, kLast[below(3)]});
    }
    if (options_.relativeAddressing) out_.flow(DclIndexedTemp, Register{kArray.type, 0, {}, kArrayElements});
    if (options_.relativeTemps)
      out_.flow(DclArray, Temp(firstRelativeTemp_), Temp(firstRelativeTemp_ + kRelativeTemps - 1));
    if (options_.partlyWrittenVectors) {
      for (float& index : result_.constants[kIndexConstant]) index = kIndexes[below(5)];
      out_.define(kIndexLiterals.number, {2, 3, 7, 0.5f});
    }
    if (options_.litLiterals) {
      // x and y apart, y a power of two, 0 or negative, and w a small count: the coefficients are exact.
      constexpr float kX[] = {-1, 0, 0.5f, 2}, kY[] = {-1, 0, 0.5f, 1, 2}, kW[] = {0, 1, 2, 3};
      for (int i = 0; i < kLitLiterals; ++i) {
        out_.define(kFirstLitLiteral + i, {kX[below(4)], kY[below(5)], 5, kW[below(4)]});
      }
    }
  }

  void writeOutputs() {
    // The array's temporaries reach the outputs too.
    for (int i = 0; options_.relativeTemps && i < kRelativeTemps; ++i)
      out_.emit(Add, Temp(i % 2), Temp(i % 2), Temp(firstRelativeTemp_ + i));
    result_.outputs = {{vertex() ? RegisterType::Pos : RegisterType::PColor},
                       {vertex() ? RegisterType::TexCoord : RegisterType::PColor, 1}};
    for (int i = 2; i < options_.temporaries; ++i) out_.emit(Add, Temp(i % 2), Temp(i % 2), Temp(i));
    for (int i = 0; i < 2; ++i) out_.mov(result_.outputs[i], Temp(i));
  }

  Source source(bool mayGrow = false) {
    Source result = oneIn(5) ? input() : oneIn(4) ? Constant(below(kConstants + 1)) : variable();
    if (oneIn(2)) {
      for (Select& select : result.swizzle) select = static_cast<Select>(below(oneIn(6) ? 6 : 4));
    }
    result.absolute = oneIn(6);
    result.negate = static_cast<uint8_t>(oneIn(4) ? kMaskXYZW : oneIn(8) ? below(16) : 0);
    result.sign = oneIn(30);
    result.clamp = oneIn(30);
    if (mayGrow && oneIn(6)) {
      result.invert = oneIn(2);
      result.bias = oneIn(2);
      result.doubled = oneIn(2);
    }
    return result;
  }

  Dest dest() { return written(variable()); }

  Dest written(Dest result) {
    if (oneIn(2)) result = result.masked(1 + below(15));
    if (oneIn(10)) result.modes[below(4)] = oneIn(2) ? WriteMode::Zero : WriteMode::One;
    return result.saturated(oneIn(10));
  }

  void emit(Operation operation, const Dest& to, bool mayGrow) {
    Instruction instruction{operation.opcode, operation.control, to};
    for (Source& operand : instruction.sources()) operand = source(mayGrow);
    // Equal operands are where a relation and its negation differ most.
    const bool compares = operation.opcode == Set || operation.opcode == Lt || operation.opcode == Ge ||
                          operation.opcode == Eq || operation.opcode == Ne;
    if (compares && oneIn(4)) instruction.source[1] = instruction.source[0];
    out_.append(instruction);
  }

  void tame(const Register& value) {
    out_.emit(Flr, value, value);
    out_.emit(Clamp, dest(), value, kLimits.swizzled("x"), kLimits.swizzled("y"));
  }

  void arithmetic() {
    if (oneIn(2)) {
      const Opcode opcode = pick({Mov, Mov, Min, Max, Abs, Flr, Frc, Ceil, Trunc, Sgn, Set, Cmp, Cmp, Cmov});
      return emit(HasRelation(opcode) ? Operation(opcode, relation()) : opcode, dest(), false);
    }
    Dest value = Dest(scratch()).saturated(oneIn(8));
    if (oneIn(6)) value.shift = static_cast<Shift>(1 + below(6));
    emit(pick({Add, Add, Sub, Mul, Mul, Mad, Mad, Lrp, Dp2, Dp3, Dp4, Dp2Add, Dst, Reflect}), value, true);
    tame(value.reg);
  }

  /// LIT of a literal, or of a temporary that a move of one filled.
  void lighting() {
    Source operand = Constant(kFirstLitLiteral + below(kLitLiterals));
    if (oneIn(2)) {
      const Register moved = scratch();
      out_.mov(moved, operand);
      operand = moved;
    }
    const Register value = scratch();
    out_.emit(Lit, value, operand);
    tame(value);
  }

  void integerArithmetic() {
    const Register a = scratch(), b = scratch();
    emit(FToI, a, true);
    emit(FToI, b, true);
    if (options_.integerDivisions && oneIn(3)) {
      // By one divisor in every channel, by one of each channel, or by a value.
      constexpr const char* kChannelNames[] = {"x", "y", "z", "w"};
      const int form = below(3);
      const Source divisor = form == 0   ? Source(b)
                             : form == 1 ? Source(kIntegerDivisors)
                                         : kIntegerDivisors.swizzled(kChannelNames[below(4)]);
      out_.emit(pick({UDiv, UMod}), a, a, divisor);
    } else {
      out_.emit(pick({IAdd, IMul, IMin, IMax, IOr, IXor, And, IEq, ILt, IGe, UMin, ULt}), a, oneIn(4) ? -a : a,
                b.swizzled("wzxy"));
    }
    out_.emit(IToF, a, oneIn(3) ? -a : a);
    tame(a);
  }

  void relativeRead() {
    const Register index = scratch();
    out_.emit(Min, index, source().abs(), kLimits.swizzled("z"));
    out_.emit(Mova, kAddress.masked(kMaskX), index);
    Source element = source();
    element.reg = Constant(below(kConstants - 3)).indexed({});
    out_.emit(Max, dest(), element, source());
  }

  /// Reads or writes an element of the array at an index that a temporary holds.
  void arrayAccess() {
    const Register index = scratch();
    out_.emit(Min, index, source().abs(), kLimits.swizzled("z"));
    out_.emit(FToI, index, index);
    const RelativeIndex by{RelativeIndex::From::Temp, static_cast<uint16_t>(index.number),
                           static_cast<Select>(below(4))};
    const Register element{kArray.type, 0, by, static_cast<uint32_t>(below(kArrayElements - 3))};
    if (oneIn(2)) return emit(pick({Mov, Mov, Min, Max, Abs, Flr}), written(element), false);
    Source read = source();
    read.reg = element;
    out_.emit(pick({Min, Max}), dest(), read, source());
  }

  /// Writes an element of the array, or reads one, at the count of the loop around; the loop constants keep the count
  /// within the array.
  void relativeTempAccess(bool writes) {
    const Register element{RegisterType::Temp, firstRelativeTemp_, RelativeIndex{RelativeIndex::From::LoopCounter}};
    if (writes) return emit(pick({Mov, Mov, Min, Max, Abs, Flr}), written(element), false);
    Source read = source();
    read.reg = element;
    out_.emit(pick({Min, Max}), dest(), read, source());
  }

  /// A copy of a source whose divisor is one of the powers of two.
  Source divided() {
    const Register value = scratch();
    out_.mov(value, source());
    const auto divide = static_cast<Divide>(1 + below(3));
    Source divisor = kDivisors;
    for (Select& select : divisor.swizzle) select = static_cast<Select>(below(4));
    out_.mov(value.masked(1u << ToUnderlying(divide)), divisor);
    Source result = value;
    result.divide = divide;
    result.negate = static_cast<uint8_t>(oneIn(4) ? below(16) : 0);
    result.absolute = oneIn(6);
    return result;
  }

  void division() {
    const Register value = scratch();
    Instruction instruction{pick({Mov, Add, Mul, Mad, Min}), 0, value};
    for (Source& operand : instruction.sources()) operand = source();
    instruction.sources()[below(static_cast<int>(instruction.sources().size()))] = divided();
    out_.append(instruction);
    tame(value);
  }

  /// A lookup, and now and then another at what it returned.
  void lookup() {
    Source coordinate = options_.divides && oneIn(3) ? divided() : source(true);
    const Register value = scratch();
    for (int reads = oneIn(3) ? 2 : 1; reads > 0; --reads) {
      out_.emit({Sample, SampleControl{static_cast<uint8_t>(below(kTextures))}}, value, coordinate);
      coordinate = value.swizzled(oneIn(2) ? "xyzw" : "zwxy");
    }
    tame(value);
  }

  void conditional(Opcode opcode) {
    const Operation operation(opcode, relation());
    const Source a = source();
    out_.flow(operation, a, oneIn(4) ? a : source());
  }

  /// The literal `value`, one of the indexes: 0 and 1 as selects, as a compiled program reads them, the others from
  /// a constant.
  static Source IndexLiteral(float value) {
    if (value < 2) return value == 0 ? kZero : kOne;
    return Source(kIndexLiterals).broadcast(value == 2 ? 0 : value == 3 ? 1 : 2);
  }

  /// An if on a comparison that gives 1 or 0: an index equal to a literal, as an integer's test is, or a constant
  /// against one, as a test of the depth range is.
  void comparedCondition() {
    const Register compared = scratch();
    if (oneIn(2)) {
      const float literal = kIndexes[below(5)];
      out_.emit({Set, Relation::Equal}, compared.masked(kMaskX), Source(Constant(kIndexConstant)).broadcast(below(4)),
                IndexLiteral(literal));
    } else {
      const Relation relation = static_cast<Relation>(static_cast<int>(Relation::GreaterEqual) + below(4));
      out_.emit({Set, relation}, compared.masked(kMaskX), Source(Constant(below(kIndexConstant))).broadcast(below(4)),
                kIndexLiterals.swizzled("w"));
    }
    out_.flow({IfC, Relation::Greater}, compared.swizzled("x"), kZero);
  }

  /// A vector of the arm's own written in part, then at an index, one select for each channel as a compiled
  /// `t[i] = x` writes it, reading the channels not yet written, and perhaps in part again. What it defines goes to a
  /// variable.
  void partlyWrittenVector() {
    const Register vector = scratch();
    const unsigned first = 1 + below(14);
    out_.mov(vector.masked(first), source());
    const int channel = below(4);
    const float index = result_.constants[kIndexConstant][channel];
    Register equal[4];
    for (int c = 0; c < 4; ++c) {
      equal[c] = scratch();
      out_.emit({Set, Relation::Equal}, equal[c].masked(kMaskX), Source(Constant(kIndexConstant)).broadcast(channel),
                IndexLiteral(static_cast<float>(c)));
    }
    const Source value = source();
    const Register chosen = scratch();
    for (int c = 0; c < 4; ++c) {
      out_.emit({Cmp, Relation::NotEqual}, chosen.masked(kMaskX), equal[c].swizzled("x"), value,
                Source(vector).broadcast(c));
      out_.mov(vector.masked(1u << c), chosen.swizzled("x"));
    }
    unsigned defined = first | (index < 4 ? 1u << static_cast<int>(index) : 0);
    if (oneIn(2)) {
      const unsigned after = 1 + below(15);
      out_.mov(vector.masked(after), source());
      defined |= after;
    }
    out_.mov(variable().masked(defined), vector);
  }

  void branch(int depth, bool inLoop) {
    // Which arms write a vector in part: the first, the second or both.
    const int vectorArms = options_.partlyWrittenVectors ? 1 + below(3) : 0;
    if (vectorArms) {
      comparedCondition();
    } else if (options_.integers && oneIn(3)) {
      const Register mask = scratch();
      emit(pick({Lt, Ge, Eq, Ne}), mask, false);
      out_.flow(pick({IfZero, IfNonZero}), mask);
    } else {
      conditional(IfC);
    }
    if (vectorArms & 1) partlyWrittenVector();
    statements(below(4), depth + 1, inLoop);
    if (inLoop && !options_.relativeTemps && oneIn(4)) {
      out_.flow(pick({Break, Continue}));
    } else if (inSubroutine_ && oneIn(3)) {
      out_.flow(RetDynamic);
    }
    const bool relative = options_.relativeTemps && countedLoops_ > 0;
    if (relative && oneIn(3)) relativeTempAccess(true);
    if (oneIn(2) || relative || (vectorArms & 2)) {
      out_.flow(Else);
      if (relative) relativeTempAccess(true);
      if (vectorArms & 2) partlyWrittenVector();
      statements(below(4), depth + 1, inLoop);
    }
    out_.flow(EndIf);
  }

  void loop(int depth) {
    const bool counted = options_.relativeTemps || oneIn(2);
    if (counted) {
      out_.flow(Loop, Register{RegisterType::ConstInt, below(kLoopConstants)});
      if (options_.relativeAddressing && oneIn(2)) {
        out_.mov(dest(), Constant(below(4)).indexed({RelativeIndex::From::LoopCounter}));
      }
      if (options_.relativeAddressing && oneIn(3)) {
        const Register element{kArray.type, 0, RelativeIndex{RelativeIndex::From::LoopCounter},
                               static_cast<uint32_t>(below(kArrayElements - 3))};
        out_.mov(written(element), source());
      }
    } else {
      const Register counter = scratch();
      out_.emit(Min, counter.masked(kMaskX), source(), kLimits.swizzled("z"));
      out_.flow(WhileLoop);
      out_.flow({BreakC, Relation::LessEqual}, counter.swizzled("x"), kZero);
      out_.emit(Sub, counter.masked(kMaskX), counter, kOne);
    }
    countedLoops_ += counted;
    statements(1 + below(4), depth + 1, true);
    countedLoops_ -= counted;
    out_.flow(EndLoop);
  }

  /// An if whose arms each only copy a value.
  void choice() {
    conditional(IfC);
    const Dest to = dest();
    out_.mov(to, source());
    out_.flow(Else);
    out_.mov(to, source());
    out_.flow(EndIf);
  }

  /// Two ifs on one test, with code between them.
  void twoIfsOnOneTest(int depth, bool inLoop) {
    const Operation test(IfC, relation());
    const Source a = source(), b = source();
    for (int n = 0; n < 2; ++n) {
      out_.flow(test, a, b);
      statements(1 + below(2), depth + 1, inLoop);
      if (oneIn(2)) {
        out_.flow(Else);
        statements(1 + below(2), depth + 1, inLoop);
      }
      out_.flow(EndIf);
      if (n == 0) arithmetic();
    }
  }

  /// A while loop with a counter from 0 that breaks at 3; it counts ahead of the body, which may continue.
  void countedWhile(int depth) {
    const Register counter = scratch();
    out_.mov(counter.masked(kMaskX), kZero);
    out_.flow(WhileLoop);
    out_.flow({BreakC, Relation::GreaterEqual}, counter.swizzled("x"), kLimits.swizzled("z"));
    out_.emit(Add, counter.masked(kMaskX), counter, kOne);
    statements(1 + below(3), depth + 1, true);
    out_.flow(EndLoop);
  }

  /// Stores to the array through two indexes, which may be equal, and a load through the first.
  void aliasedAccesses() {
    Register index[2];
    for (Register& reg : index) {
      reg = scratch();
      out_.emit(Min, reg, source().abs(), kLimits.swizzled("z"));
      out_.emit(FToI, reg, reg);
    }
    const auto element = [&](const Register& reg) {
      return Register{kArray.type, 0, RelativeIndex{RelativeIndex::From::Temp, static_cast<uint16_t>(reg.number)}, 0};
    };
    out_.mov(written(element(index[0])), source());
    out_.mov(written(element(index[1])), source());
    Source read = source();
    read.reg = element(index[0]);
    out_.emit(Max, dest(), read, source());
  }

  void flowShape(int depth, bool inLoop) {
    const bool mayNest = depth < options_.nesting;
    switch (below(4)) {
      case 0: return choice();
      case 1: return mayNest ? twoIfsOnOneTest(depth, inLoop) : choice();
      case 2: return mayNest ? countedWhile(depth) : choice();
      default: return options_.relativeAddressing ? aliasedAccesses() : choice();
    }
  }

  void statements(int count, int depth, bool inLoop) {
    const bool mayNest = depth < options_.nesting;
    while (count-- > 0) {
      if (options_.flowShapes && oneIn(6)) {
        flowShape(depth, inLoop);
      } else if (options_.derivatives && !vertex() && oneIn(10)) {
        emit(pick({Dsx, Dsy}), dest(), false);
      } else if (mayNest && oneIn(6)) {
        branch(depth, inLoop);
      } else if (mayNest && oneIn(10)) {
        loop(depth);
      } else if (inLoop && !options_.relativeTemps && oneIn(8)) {
        conditional(pick({BreakC, ContinueC}));
      } else if (callable_ > 0 && depth <= 1 && oneIn(12)) {
        out_.call(below(callable_));
      } else if (options_.kills && depth > 0 && oneIn(10)) {
        out_.flow(Kill, source().swizzled("x"));
      } else if (options_.integers && oneIn(10)) {
        integerArithmetic();
      } else if (options_.relativeAddressing && oneIn(12)) {
        relativeRead();
      } else if (options_.relativeAddressing && oneIn(10)) {
        arrayAccess();
      } else if (options_.samples && oneIn(6)) {
        lookup();
      } else if (options_.divides && oneIn(10)) {
        division();
      } else if (options_.litLiterals && oneIn(8)) {
        lighting();
      } else if (options_.relativeTemps && countedLoops_ > 0 && oneIn(10)) {
        relativeTempAccess(oneIn(2));
      } else {
        arithmetic();
      }
    }
  }

  std::mt19937 random_;
  IlGeneratorOptions options_;
  Builder out_;
  GeneratedIl result_;
  int firstRelativeTemp_;
  int nextTemp_;
  /// How many loops with a counter are around the code being generated.
  int countedLoops_ = 0;
  /// Code may call the subroutines below this label, so none is recursive.
  int callable_ = 0;
  bool inSubroutine_ = false;
};

}  // namespace

GeneratedIl GenerateIl(uint32_t seed, const IlGeneratorOptions& options) { return Generator(seed, options).run(); }

Vec4 GeneratedInput(uint32_t seed) {
  std::mt19937 random(seed);
  Vec4 value;
  for (float& component : value) component = static_cast<float>(random() % 25) / 4 - 3;
  return value;
}

}  // namespace vek::test
