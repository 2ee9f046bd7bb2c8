// The Vorn vertex core: hand-assembled words against values computed here, the flow records' loops and branches,
// the predicate of the wide chips, and the unit that the command processor feeds.

#include "gpu/vorn/vertex/vertex_core.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "base/half.h"
#include "base/vec4.h"
#include "gpu/vorn/draw_packets.h"
#include "gpu/vorn/vertex/vertex_stage.h"
#include "gpu/vorn/vertex/vertex_unit.h"
#include "gpu/vorn_vertex_assembler.h"
#include "hw/chip/vorn/vertex_printer.h"
#include "hw/chip/vorn/vorn_packets.h"

namespace vek::test {
namespace {

using namespace vorn_vertex;
using gpu::FaultList;
using gpu::vorn::VertexBindings;
using gpu::vorn::VertexCore;
using gpu::vorn::VertexProgram;
using gpu::vorn::VertexUnitTraits;
using enum VectorOp;

// The traits of the two unit classes under test: the narrow one decodes no predicated instructions
// and takes 512 instructions, the wide one has the predicate and takes 1024. The opcode test runs
// its table on both; a test that needs the predicate must pass kWide, because the fixture's run
// and faultOf default to kNarrow.
constexpr VertexUnitTraits kNarrow{.predication = false, .maxInstructions = 512};
constexpr VertexUnitTraits kWide{.predication = true, .maxInstructions = 1024};
// The number of rows in kInputs and the vertex count given to each run of the core fixture. Each
// lane has values of its own, so a result that leaks from one lane into another shows up.
constexpr unsigned kLanes = 3;

/// The inputs v0, v1 and v2 of each lane; lane 1 holds zeros where the operations have a special case.
constexpr Vec4 kInputs[kLanes][3] = {
    {{0.5f, -2, 3, 0.25f}, {4, 0.5f, -1, 2}, {1, 2, 3, 4}},
    {{-1.5f, 4, 0, 2}, {0, -3, 2.5f, 1}, {-1, 0.25f, 8, -4}},
    {{2, 0.5f, -3, -0.75f}, {-2, 1, 1, 3}, {0.5f, 0.5f, -0.5f, 2}},
};

// The value that the fixture stores in constant n, used again to work out what a relative read
// must return. The channels differ from one another and change with n, so a wrong register or a
// wrong swizzle gives a wrong value: c3 is (3, 3.25, -3, 103). The x channel equals n, which the
// loop tests use as a turn number.
Vec4 Constant(unsigned n) { return {float(n), float(n) + 0.25f, -float(n), 100 + float(n)}; }

// For failure messages. std::to_string writes six decimals, so two values that differ only in
// their last bits, which a comparison of bits rejects, can print alike.
std::string Show(const Vec4& v) {
  return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
         std::to_string(v[3]) + ")";
}

// GoogleTest builds a new fixture for each test, so the core, the constants and the fault list
// start afresh there. Within one test they are shared: the inputs set by the constructor serve all
// the programs that the test runs, and recorded faults add up.
class VornVertexCore : public ::testing::Test {
 protected:
  VornVertexCore() {
    for (unsigned n = 0; n < 256; ++n) setConstant(n, Constant(n));
    for (unsigned lane = 0; lane < kLanes; ++lane)
      for (unsigned v = 0; v < 3; ++v) setInput(v, lane, kInputs[lane][v]);
  }

  // Constants are held as raw dwords, four to a register, since the bindings take words and not
  // floats: c3.y is at index 4 * 3 + 1 = 13. A write takes effect at the next run, because run
  // builds its bindings from this store each time.
  void setConstant(unsigned n, const Vec4& value) {
    for (unsigned c = 0; c < 4; ++c) constants_[4 * n + c] = std::bit_cast<uint32_t>(value[c]);
  }
  // The core keeps a register as four channels of lanes, so the index order is channel and then
  // lane, while a Vec4 holds the four channels of a single lane. This and output turn one layout
  // into the other.
  void setInput(unsigned n, unsigned lane, const Vec4& value) {
    for (unsigned c = 0; c < 4; ++c) core_->input(n)[c][lane] = value[c];
  }
  Vec4 output(unsigned n, unsigned lane) const {
    Vec4 value;
    for (unsigned c = 0; c < 4; ++c) value[c] = core_->output(n)[c][lane];
    return value;
  }

  // Decodes and then runs, with the failure text and the printed program in the result, so that an
  // ASSERT_TRUE around it explains itself. The bindings are built here from loops, booleans and
  // constants_, so a test sets those first and can change them between two runs of the same words.
  testing::AssertionResult run(const std::vector<Instruction>& code, const std::vector<FlowRecord>& flow = {},
                               const VertexUnitTraits& traits = kNarrow) {
    std::string fault;
    const auto program = VertexProgram::Decode(code, flow, traits, fault);
    if (!program)
      return testing::AssertionFailure() << "does not decode: " << fault << "\n" << PrintVertexProgram(code, flow);
    const VertexBindings bindings{.constants = constants_, .loopConstants = loops, .booleanConstants = booleans};
    if (!core_->run(*program, bindings, kLanes))
      return testing::AssertionFailure() << faults_.messages().back() << "\n" << PrintVertexProgram(code, flow);
    return testing::AssertionSuccess();
  }

  /// The fault that decoding or running records.
  std::string faultOf(const std::vector<Instruction>& code, const std::vector<FlowRecord>& flow = {},
                      const VertexUnitTraits& traits = kNarrow) {
    // Faults arrive in two ways: Decode fills the string it is given, and a run records into
    // faults_, where the last message is the one just made. A program that decodes and runs gives
    // an empty string, so a test for a fault compares with "" or searches for a fragment.
    std::string fault;
    const auto program = VertexProgram::Decode(code, flow, traits, fault);
    if (!program) return fault;
    const VertexBindings bindings{.constants = constants_, .loopConstants = loops, .booleanConstants = booleans};
    return core_->run(*program, bindings, kLanes) ? "" : faults_.messages().back();
  }

  // Integer constants in the packing that Loop() makes. They start at zero, which is a loop that
  // runs no times, so a test that forgets to set one sees its body skipped.
  std::array<uint32_t, 32> loops{};
  uint32_t booleans = 0;
  FaultList faults_;

 private:
  std::vector<uint32_t> constants_ = std::vector<uint32_t>(4 * 256);

 protected:
  // Declared after faults_, which it is constructed with: members are built in the order of
  // declaration and destroyed in reverse, so the list is there before the core and outlives it.
  std::unique_ptr<VertexCore> core_ = std::make_unique<VertexCore>(faults_);
};

/// The three moves that put the inputs in r0, r1 and r2.
std::vector<Instruction> WithTemporaries(std::vector<Instruction> code) {
  // The moves go in front, so the code under test sees r0 = v0, r1 = v1 and r2 = v2. A MAX of a
  // register with itself is a move. Cases use this where the operation takes only temporaries or
  // where a temporary has to be read and overwritten.
  code.insert(code.begin(),
              {Vector(Max, "r0", {"v0", "v0"}), Vector(Max, "r1", {"v1", "v1"}), Vector(Max, "r2", {"v2", "v2"})});
  return code;
}

// The parameter is a plain function pointer to floats: it picks the float overload of std::fmax
// and std::fmin, and a lambda passed here must not capture anything.
Vec4 Each(const Vec4& a, const Vec4& b, float (*f)(float, float)) {
  return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}
Vec4 All(float x) { return {x, x, x, x}; }
// The sum starts with the first product instead of adding it to 0, because 0 + -0 is +0 and would
// lose the sign of a negative zero. The products are added from x upwards; another order could
// round differently, and the results are compared by their bits.
float Dot(const Vec4& a, const Vec4& b, unsigned n) {
  float sum = 0;
  for (unsigned c = 0; c < n; ++c) sum = c == 0 ? a[0] * b[0] : sum + a[c] * b[c];
  return sum;
}
// What an output holds when only the channels in the mask are written with x: the others keep the
// start value 0, 0, 0, 1. Replicated(2, "xz") is (2, 0, 2, 1).
Vec4 Replicated(float x, const char* mask) {
  Vec4 v{0, 0, 0, 1};
  for (const char* c = mask; *c; ++c) v[std::string_view("xyzw").find(*c)] = x;
  return v;
}

// One row of the opcode table. The test calls expected once per lane with that lane's v0, v1 and
// v2 as a, b and c, so the function must work out the special cases, such as a zero operand, from
// the values it gets.
struct OpcodeCase {
  const char* name;
  std::vector<Instruction> code;  ///< Writes o1.
  std::function<Vec4(const Vec4& a, const Vec4& b, const Vec4& c)> expected;
};

/// Every opcode of both units, and every form in which the compilers write one operation as another.
const std::vector<OpcodeCase>& OpcodeCases() {
  // Built on the first call and kept, so both passes over the unit classes use the same assembled
  // words, and the reference returned stays valid.
  static const std::vector<OpcodeCase> cases = {
      {"MOV as MAX of one source", {Vector(Max, "o1", {"v0"})}, [](auto& a, auto&, auto&) { return a; }},
      {"MAX", {Vector(Max, "o1", {"v0", "v1"})}, [](auto& a, auto& b, auto&) { return Each(a, b, std::fmax); }},
      {"MIN", {Vector(Min, "o1", {"v0", "v1"})}, [](auto& a, auto& b, auto&) { return Each(a, b, std::fmin); }},
      {"ADD with negates per channel",
       {Vector(Add, "o1", {"v0.x-yz-w", "v1"})},
       [](auto& a, auto& b, auto&) {
         // The swizzle text "x-yz-w" sets the negates of y and w alone. In lane 0 the y channel is
         // 0.5 - (-2) = 2.5, while x is a plain 0.5 + 4 = 4.5.
         return Vec4{a[0] + b[0], b[1] - a[1], a[2] + b[2], b[3] - a[3]};
       }},
      {"MUL with a swizzle",
       {Vector(Mul, "o1", {"v0.wzyx", "v1"})},
       [](auto& a, auto& b, auto&) {
         return Vec4{a[3] * b[0], a[2] * b[1], a[1] * b[2], a[0] * b[3]};
       }},
      {"MULADD",
       {Vector(MulAdd, "o1", {"v0", "v1", "v2"})},
       [](auto& a, auto& b, auto& c) {
         // The inputs are small binary fractions, so the product and the sum are exact in a float.
         // The expected bits are therefore the same whether or not a multiply-add rounds between
         // its two steps.
         return Vec4{a[0] * b[0] + c[0], a[1] * b[1] + c[1], a[2] * b[2] + c[2], a[3] * b[3] + c[3]};
       }},
      {"the two-cycle multiply-add of three temporaries",
       WithTemporaries({Vector(Nop, "o1", {"r0", "r1", "r2"}, {.macro = true})}),
       [](auto& a, auto& b, auto& c) {
         return Vec4{a[0] * b[0] + c[0], a[1] * b[1] + c[1], a[2] * b[2] + c[2], a[3] * b[3] + c[3]};
       }},
      {"DOT4", {Vector(Dot4, "o1", {"v0", "v1"})}, [](auto& a, auto& b, auto&) { return All(Dot(a, b, 4)); }},
      {"DOT3 as DOT4 with w reading 0",
       {Vector(Dot4, "o1", {"v0.xyz0", "v1.xyz0"})},
       [](auto& a, auto& b, auto&) { return All(Dot(a, b, 3)); }},
      {"DST",
       {Vector(Dst, "o1", {"v0", "v1"})},
       [](auto& a, auto& b, auto&) {
         return Vec4{1, a[1] * b[1], a[2], b[3]};
       }},
      {"FRACT",
       {Vector(Fract, "o1", {"v0"})},
       [](auto& a, auto&, auto&) { return Each(a, a, [](float x, float) { return x - std::floor(x); }); }},
      {"SETGE",
       {Vector(SetGe, "o1", {"v0", "v1"})},
       [](auto& a, auto& b, auto&) { return Each(a, b, [](float x, float y) { return x >= y ? 1.0f : 0.0f; }); }},
      {"SETGT as set-less-than with the sources exchanged",
       {Vector(SetLt, "o1", {"v1", "v0"})},
       [](auto& a, auto& b, auto&) { return Each(a, b, [](float x, float y) { return x > y ? 1.0f : 0.0f; }); }},
      {"SETE",
       {Vector(SetE, "o1", {"v1", "0.0000"})},
       [](auto&, auto& b, auto&) { return Each(b, b, [](float x, float) { return x == 0 ? 1.0f : 0.0f; }); }},
      {"SETNE",
       {Vector(SetNe, "o1", {"v1", "0.0000"})},
       [](auto&, auto& b, auto&) { return Each(b, b, [](float x, float) { return x != 0 ? 1.0f : 0.0f; }); }},
      {"CNDE",
       {Vector(CndE, "o1", {"v1", "v0", "v2"})},
       [](auto& a, auto& b, auto& c) {
         Vec4 r;
         for (unsigned i = 0; i < 4; ++i) r[i] = b[i] == 0 ? a[i] : c[i];
         return r;
       }},
      {"CNDGT",
       {Vector(CndGt, "o1", {"v1", "v0", "v2"})},
       [](auto& a, auto& b, auto& c) {
         Vec4 r;
         for (unsigned i = 0; i < 4; ++i) r[i] = b[i] > 0 ? a[i] : c[i];
         return r;
       }},
      {"CNDGE",
       {Vector(CndGe, "o1", {"v1", "v0", "v2"})},
       [](auto& a, auto& b, auto& c) {
         Vec4 r;
         for (unsigned i = 0; i < 4; ++i) r[i] = b[i] >= 0 ? a[i] : c[i];
         return r;
       }},
      {"CMOVNE keeps the destination where its condition fails",
       {Vector(Max, "o1", {"v2"}), Vector(CmovNe, "o1", {"v1", "v0"})},
       [](auto& a, auto& b, auto& c) {
         Vec4 r;
         for (unsigned i = 0; i < 4; ++i) r[i] = b[i] != 0 ? a[i] : c[i];
         return r;
       }},
      {"inline 0, 1 and -1 cost no register",
       {Vector(Add, "o1", {"v0", "0.01-10"})},
       [](auto& a, auto&, auto&) {
         // The name "0" stands for no register number: the text after the dot gives the selects 0,
         // 1, 1, 0 with a negate on z. So lane 0 gives (0.5, -2 + 1, 3 - 1, 0.25) = (0.5, -1, 2,
         // 0.25).
         return Vec4{a[0], a[1] + 1, a[2] - 1, a[3]};
       }},
      {"a clamped vector result",
       {Vector(Mul, "o1", {"v0", "v1"}, {.clamp = true})},
       [](auto& a, auto& b, auto&) {
         // The test for > 0 comes first so that a negative zero becomes +0. Lane 1 needs it: its
         // products are -0, -12, 0 and 2, and the clamped result is 0, 0, 0, 1 with no sign left
         // on the first.
         return Each(a, b, [](float x, float y) { return x * y > 0 ? std::min(x * y, 1.0f) : 0.0f; });
       }},
      // The math unit: its first operand is word 1's w select, its second word 2's x select.
      {"RCP gives the largest float for 0",
       {Math(MathOp::Recip, "o1.xz", {"v0.z"})},
       [](auto& a, auto&, auto&) { return Replicated(a[2] == 0 ? FLT_MAX : 1 / a[2], "xz"); }},
      {"RCP_FF gives 0 for 0",
       {Math(MathOp::RecipFixed, "o1.yw", {"v0.z"})},
       [](auto& a, auto&, auto&) { return Replicated(a[2] == 0 ? 0 : 1 / a[2], "yw"); }},
      {"RSQ takes |x|",
       {Math(MathOp::RecipSqrt, "o1", {"v0.y"})},
       [](auto& a, auto&, auto&) { return All(1 / std::sqrt(std::fabs(a[1]))); }},
      {"RSQ of 0",
       {Math(MathOp::RecipSqrt, "o1", {"v0.z"})},
       [](auto& a, auto&, auto&) { return All(a[2] == 0 ? FLT_MAX : 1 / std::sqrt(std::fabs(a[2]))); }},
      {"RSQ_FF of 0",
       {Math(MathOp::RecipSqrtFixed, "o1", {"v0.z"})},
       [](auto& a, auto&, auto&) { return All(a[2] == 0 ? 0 : 1 / std::sqrt(std::fabs(a[2]))); }},
      {"LOG takes |x| and gives the most negative float for 0",
       {Math(MathOp::Log, "o1.xy", {"v0.x"}), Math(MathOp::Log, "o1.zw", {"v0.z"})},
       [](auto& a, auto&, auto&) {
         // Lane 1 has v0.z = 0 and takes the special case. The two instructions write different
         // channels of o1, so the first one's x and y must survive the second.
         const float z = a[2] == 0 ? -FLT_MAX : std::log2(std::fabs(a[2]));
         return Vec4{std::log2(std::fabs(a[0])), std::log2(std::fabs(a[0])), z, z};
       }},
      {"EXP", {Math(MathOp::Exp, "o1", {"v0.y"})}, [](auto& a, auto&, auto&) { return All(std::exp2(a[1])); }},
      {"EXP base e", {Math(MathOp::ExpE, "o1", {"v0.x"})}, [](auto& a, auto&, auto&) { return All(std::exp(a[0])); }},
      {"POW",
       {Math(MathOp::Pow, "o1", {"v2.y", "v1.w"})},
       [](auto&, auto& b, auto& c) { return All(std::pow(c[1], b[3])); }},
      {"MUL in the math unit with a negate",
       {Math(MathOp::Mul, "o1", {"v0.-w", "v1.x"})},
       [](auto& a, auto& b, auto&) { return All(-a[3] * b[0]); }},
      {"SIN and COS in radians",
       {Math(MathOp::Sin, "o1.xy", {"v0.x"}), Math(MathOp::Cos, "o1.zw", {"v0.y"})},
       [](auto& a, auto&, auto&) {
         return Vec4{std::sin(a[0]), std::sin(a[0]), std::cos(a[1]), std::cos(a[1])};
       }},
      {"EXPP",
       {Math(MathOp::ExpPart, "o1", {"v0.w"})},
       [](auto& a, auto&, auto&) {
         // Lane 2 has v0.w = -0.75: its floor is -1, so x is 0.5, and the fraction in y is -0.75 +
         // 1 = 0.25. The fraction is measured from the floor, so it is not negative for a negative
         // operand.
         return Vec4{std::exp2(std::floor(a[3])), a[3] - std::floor(a[3]), std::exp2(a[3]), 1};
       }},
      {"LOGP takes |x|",
       {Math(MathOp::LogPart, "o1", {"v2.w"})},
       [](auto&, auto&, auto& c) {
         // The exponent and a mantissa from 1 up to 2, taken from |x|. In lane 1 v2.w is -4, which
         // gives the exponent 2, the mantissa 4 / 4 = 1 and the logarithm 2.
         const float x = std::fabs(c[3]), e = std::floor(std::log2(x));
         return Vec4{e, x / std::exp2(e), std::log2(x), 1};
       }},
      // LIT's words as the compilers rebuild them: word 1 all y, word 2 all x, word 3 the exponent in w.
      {"LIT",
       {Math(MathOp::Lit, "o1", {"v1.yyyy", "v1.xxxx", "v1.wwww"})},
       [](auto&, auto& b, auto&) {
         // Lane 0 has v1 = (4, 0.5, -1, 2), so y is 4 and z is 0.5 squared, 0.25. Lanes 1 and 2
         // have x at 0 and -2, and there both y and z are 0 whatever the power would be.
         return Vec4{1, std::max(b[0], 0.0f), b[0] > 0 ? std::pow(std::max(b[1], 0.0f), b[3]) : 0, 1};
       }},
      {"a clamped math result",
       {Math(MathOp::Recip, "o1", {"v0.x"}, {.clamp = true})},
       [](auto& a, auto&, auto&) { return All(1 / a[0] > 0 ? std::min(1 / a[0], 1.0f) : 0.0f); }},
      // A packed pair reads every source before either half writes: the scalar half sees r2 as it was.
      {"a packed vector and scalar pair",
       WithTemporaries(
           {Packed(Vector(Add, "r2", {"v0", "r2"}), Scalar(MathOp::Mul, "s2.y", "r2", Select::X, Select::Y)),
            Vector(Add, "o1", {"r2", "s2.yyyy"})}),
       [](auto& a, auto&, auto& c) {
         // Lane 0 shows the order: the old r2 is (1, 2, 3, 4), so the scalar is 1 * 2 = 2. If the
         // scalar half saw the vector half's result, r2 would be (1.5, 0, 6, 4.25) and the scalar
         // 0.
         const float scalar = c[0] * c[1];
         return Vec4{a[0] + c[0] + scalar, a[1] + c[1] + scalar, a[2] + c[2] + scalar, a[3] + c[3] + scalar};
       }},
      {"a packed move is a multiply by 1.0",
       {Packed(Vector(Max, "r3", {"v0"}),
               (Scalar(MathOp::Mul, "s1.x", "v1", Select::Z, Select::X) & ~kPackedMoveCleared) | kPackedMove),
        Vector(Add, "o1", {"r3", "s1.xxxx"})},
       [](auto& a, auto& b, auto&) {
         // The word starts as a multiply of v1.z by v1.x, and the two masks then turn it into the
         // move. The result must be v1.z alone: in lane 0 that is -1, where the multiply would
         // have given -1 * 4 = -4.
         return Vec4{a[0] + b[2], a[1] + b[2], a[2] + b[2], a[3] + b[2]};
       }},
      {"a packed scalar operation with the absolute value and a negate",
       {Packed(Vector(Max, "r3", {"v0"}), Scalar(MathOp::RecipSqrt, "s3.w", "v0", Select::Y, Select::X, true, true)),
        Vector(Max, "o1", {"s3.wwww"})},
       [](auto& a, auto&, auto&) { return All(1 / std::sqrt(std::fabs(a[1]))); }},
      // The address register: MOVA floors or rounds; a constant outside the 256 reads 0.
      {"a constant relative to the address register",
       {Vector(MovaFloor, "a0.xy", {"v2"}), Vector(Max, "o1", {"c[a0.x+3]"})},
       [](auto&, auto&, auto& c) { return Constant(static_cast<unsigned>(3 + static_cast<int>(std::floor(c[0])))); }},
      {"rounded and out of range",
       {Vector(MovaRound, "a0.w", {"v0"}), Vector(Max, "o1", {"c[a0.w+254]"})},
       [](auto& a, auto&, auto&) {
         // The base 254 puts the lanes on both sides of the end. v0.w is 0.25, 2 and -0.75, which
         // round to 0, 2 and -1, so the lanes read constant 254, index 256 and constant 253; the
         // middle one is out of range and gives zeros.
         const int index = 254 + static_cast<int>(std::floor(a[3] + 0.5f));
         return index < 256 ? Constant(index) : Vec4{};
       }},
      {"the kill result goes nowhere",
       {Vector(Max, "o1", {"v0"}), Vector(Max, "k", {"v1"})},
       [](auto& a, auto&, auto&) { return a; }},
  };
  return cases;
}

TEST_F(VornVertexCore, EveryOpcodeAndSubstitutionGivesItsValueOnEveryClass) {
  for (const VertexUnitTraits& traits : {kNarrow, kWide}) {
    for (const OpcodeCase& c : OpcodeCases()) {
      // The trace carries the printed words, since the name of a case alone does not tell what was
      // encoded. A program that fails to decode or run ends the whole test; a wrong value is
      // reported and the other lanes and cases still run.
      SCOPED_TRACE(std::string(c.name) + "\n" + PrintVertexProgram(c.code));
      ASSERT_TRUE(run(c.code, {}, traits));
      for (unsigned lane = 0; lane < kLanes; ++lane) {
        const Vec4 expected = c.expected(kInputs[lane][0], kInputs[lane][1], kInputs[lane][2]);
        // Compared by bits and not with ==, for which 0 and -0 are equal. That is why the expected
        // functions take care over the sign of a zero.
        EXPECT_TRUE(SameBits(output(1, lane), expected))
            << "lane " << lane << ": " << Show(output(1, lane)) << " for " << Show(expected);
      }
    }
  }
}

TEST_F(VornVertexCore, UnwrittenOutputsHoldZeroAndOneInW) {
  // The math result goes to o1.y alone, 1 / 4 = 0.25 in lane 0, so the other three channels show
  // their start values. The second instruction writes a temporary, which must not turn up in an
  // output.
  ASSERT_TRUE(run({Math(MathOp::Recip, "o1.y", {"v1.x"}), Vector(Max, "r1", {"v0"})}));
  EXPECT_EQ(output(1, 0), (Vec4{0, 0.25f, 0, 1}));
  EXPECT_EQ(output(5, 2), (Vec4{0, 0, 0, 1}));
}

/// Counts in r7: x once per turn of the innermost body, y once per turn of the outer loop, z for a then part, w for
/// an else part.
Instruction Count(const char* channel) { return Vector(Add, channel, {"r7", "0.1111"}); }

// build adds the flow under test between two moves that the test supplies: one clears r7, the
// other copies r7 to o1. counts is then the whole of r7, so a part that ran too often or ran when
// it should not have shows in its own channel.
struct FlowCase {
  const char* name;
  std::function<void(ProgramBuilder&)> build;
  std::array<uint32_t, 3> loops;  ///< Integer constants 0-2.
  uint32_t booleans;
  Vec4 counts;
};

// Packs a loop constant: the count's low byte in bits 0-7, the start in bits 8-15, the step as a
// signed byte in bits 16-23 and the count's high byte in bits 24-31. Loop(300) is 0x0101002C: 300
// is 0x12C, split into 0x2C and 0x01. The count must fit in 16 bits and the start in 8, since a
// larger start would run into the step.
uint32_t Loop(uint32_t count, uint32_t start = 0, int32_t step = 1) {
  return (count & 0xFF) | start << 8 | (static_cast<uint32_t>(step) & 0xFF) << 16 | (count >> 8) << 24;
}

TEST_F(VornVertexCore, LoopsAndBranchesRunAsOftenAsTheirConstantsSay) {
  // Counts a taken then part in z and an else part in w, so just one of the two may rise for each
  // pass. skipWhen is the value of the boolean constant that sends the branch to its else part.
  const auto thenElse = [](ProgramBuilder& p, uint32_t constant, bool skipWhen) {
    p.branch(
        constant, skipWhen, [&] { p.add(Count("r7.z")); }, [&] { p.add(Count("r7.w")); });
  };
  const FlowCase cases[] = {
      {"a loop that runs no times", [](auto& p) { p.loop(0, [&] { p.add(Count("r7.x")); }); }, {Loop(0)}, 0, {}},
      {"once", [](auto& p) { p.loop(0, [&] { p.add(Count("r7.x")); }); }, {Loop(1)}, 0, {1, 0, 0, 0}},
      {"seven times", [](auto& p) { p.loop(0, [&] { p.add(Count("r7.x")); }); }, {Loop(7)}, 0, {7, 0, 0, 0}},
      {"more than 255 times",
       [](auto& p) { p.loop(2, [&] { p.add(Count("r7.x")); }); },
       {0, 0, Loop(300)},
       0,
       {300, 0, 0, 0}},
      {"nested two deep",
       [](auto& p) {
         // The inner body runs 3 * 7 = 21 times. The inner loop has to start its count afresh on
         // each outer turn; if it kept a used-up count, x would stop at 7.
         p.loop(0, [&] {
           p.add(Count("r7.y"));
           p.loop(1, [&] { p.add(Count("r7.x")); });
         });
       },
       {Loop(3), Loop(7)},
       0,
       {21, 3, 0, 0}},
      {"an inner loop that runs no times",
       [](auto& p) {
         p.loop(0, [&] {
           p.loop(1, [&] { p.add(Count("r7.x")); });
           p.add(Count("r7.y"));
         });
       },
       {Loop(7), Loop(0)},
       0,
       {0, 7, 0, 0}},
      {"two loops back to back and nested at their start",
       [](auto& p) {
         // Fillers give each boundary an index of its own. After the move at 0 the outer record
         // starts at 1 and the inner at 2, the inner ends at 3 and the outer at 4, and the second
         // loop starts at 5. Without them the two starts would fall on one instruction.
         p.loop(0, [&] { p.loop(1, [&] { p.add(Count("r7.x")); }); });
         p.loop(1, [&] { p.add(Count("r7.y")); });
       },
       {Loop(2), Loop(7)},
       0,
       {14, 7, 0, 0}},
      {"a branch skipped when its constant is 0, with the constant 1",
       [&](auto& p) { thenElse(p, 3, false); },
       {},
       1u << 3,
       {0, 0, 1, 0}},
      {"the same with the constant 0", [&](auto& p) { thenElse(p, 3, false); }, {}, 0, {0, 0, 0, 1}},
      {"a branch skipped when its constant is 1", [&](auto& p) { thenElse(p, 31, true); }, {}, 1u << 31, {0, 0, 0, 1}},
      {"without an else part, taken",
       [](auto& p) { p.branch(0, false, [&] { p.add(Count("r7.z")); }); },
       {},
       1,
       {0, 0, 1, 0}},
      {"without an else part, skipped",
       [](auto& p) {
         p.branch(0, false, [&] { p.add(Count("r7.z")); });
         p.add(Count("r7.w"));
       },
       {},
       0,
       {0, 0, 0, 1}},
      {"branches inside a loop",
       [&](auto& p) {
         p.loop(0, [&] {
           thenElse(p, 1, false);
           p.add(Count("r7.x"));
         });
       },
       {Loop(5)},
       1u << 1,
       {5, 0, 5, 0}},
      {"a loop in each part of a branch",
       [](auto& p) {
         // Constant 2 is 1 and the branch skips on 1, so the loop in the then part must not run at
         // all: w is 6 and z stays 0. The loops use different constants, so running the wrong one
         // would also give a wrong number.
         p.branch(
             2, true, [&] { p.loop(0, [&] { p.add(Count("r7.z")); }); },
             [&] { p.loop(1, [&] { p.add(Count("r7.w")); }); });
       },
       {Loop(4), Loop(6)},
       1u << 2,
       {0, 0, 0, 6}},
      {"nested branches",
       [](auto& p) {
         // Only boolean 0 is set. The outer then part runs and counts z, and the inner branch, on
         // constant 1, goes to its else part and counts y.
         p.branch(0, false, [&] {
           p.add(Count("r7.z"));
           p.branch(
               1, false, [&] { p.add(Count("r7.x")); }, [&] { p.add(Count("r7.y")); });
         });
       },
       {},
       1,
       {0, 1, 1, 0}},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramBuilder p;
    p.add(Vector(Max, "r7", {"0.0000"}));
    c.build(p);
    p.add(Vector(Max, "o1", {"r7"}));
    // Replaces integer constants 0-2, the ones these cases use; the booleans are replaced as a
    // whole. Each case therefore starts from its own constants and not from those of the case
    // before.
    std::copy(c.loops.begin(), c.loops.end(), loops.begin());
    booleans = c.booleans;
    ASSERT_TRUE(run(p.code, p.flow));
    EXPECT_EQ(output(1, 0), c.counts) << Show(output(1, 0));
  }
}

TEST_F(VornVertexCore, AProgramThatOpensWithALoopHasThreeFillersAndARecordAtOne) {
  ProgramBuilder p;
  // The builder starts in state 0, where a record start adds three fillers: the count is 3 and the
  // record's first index is 3 - 2 = 1. The first body instruction then takes the last filler back
  // and stands at index 2.
  p.loop(0, [&] { p.add(Vector(Add, "r7", {"r7", "0.1111"})); });
  ASSERT_EQ(p.flow.size(), 1u);
  EXPECT_EQ(p.flow[0].first, 1u);
  EXPECT_TRUE(p.code[0].isFiller() && p.code[1].isFiller());
  EXPECT_FALSE(p.code[2].isFiller());  // The body took over the third filler.
  p.add(Vector(Max, "o1", {"r7"}));
  loops[0] = Loop(4);
  // r7 is cleared by a program of its own. A move in front of the loop would put the builder in
  // another state, with two fillers for the record instead of three, and the layout checked above
  // would be lost.
  ASSERT_TRUE(run({Vector(Max, "r7", {"0.0000"})}));
  ASSERT_TRUE(run(p.code, p.flow));
  EXPECT_EQ(output(1, 1), All(4));
}

TEST_F(VornVertexCore, TheLoopCounterIndexesConstantsInputsAndOutputs) {
  // The three inputs that the outer counter reaches hold 1, 10 and 100, so the sum tells which of
  // them were read: 111 means each one once.
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    setInput(3, lane, {1, 0, 0, 0});
    setInput(5, lane, {10, 0, 0, 0});
    setInput(7, lane, {100, 0, 0, 0});
  }
  ProgramBuilder p;
  p.add(Vector(Max, "r6", {"0.0000"}));
  p.loop(0, [&] {
    p.add(Vector(Add, "r6.x", {"r6", "c[aL+0].x"}));                      // constants 3, 5 and 7
    p.add(Vector(Add, "r6.y", {"r6", "v[aL+0].x"}));                      // inputs 3, 5 and 7
    p.loop(1, [&] { p.add(Vector(Add, "r6.z", {"r6", "c[aL+0].x"})); });  // constants 0 and 1, each time
    p.add(Vector(Max, "o[aL+1].xyzw", {"r6"}));  // outputs 4, 6 and 8, once the inner loop gave the counter back
  });
  p.add(Vector(Max, "o1", {"r6"}));
  // The outer counter takes 3, 5 and 7: constants give 3 + 5 + 7 = 15 and inputs 1 + 10 + 100 =
  // 111. The inner counter takes 0 and 1 and adds 0 + 1 on each of three turns, 3 in all. With the
  // offset 1 the outputs are 4, 6 and 8, each a snapshot of r6 at the end of its turn.
  loops = {Loop(3, 3, 2), Loop(2, 0, 1)};
  ASSERT_TRUE(run(p.code, p.flow));
  EXPECT_EQ(output(1, 2), (Vec4{15, 111, 3, 0}));
  EXPECT_EQ(output(4, 2), (Vec4{3, 1, 1, 0}));
  EXPECT_EQ(output(6, 2), (Vec4{8, 11, 2, 0}));
  EXPECT_EQ(output(8, 2), (Vec4{15, 111, 3, 0}));
  EXPECT_EQ(output(5, 2), (Vec4{0, 0, 0, 1}));

  // Counting down past the first register reads zeros and writes nothing.
  loops = {Loop(3, 0, -1), Loop(0)};
  // The counter now takes 0, -1 and -2, and the inner loop does not run. The first turn reads c0.x
  // = 0 and v0.x = 0.5, the other two read zeros. The writes go to outputs 1, 0 and -1; the last
  // has no register and is dropped without a fault.
  ASSERT_TRUE(run(p.code, p.flow));
  EXPECT_EQ(output(1, 0), (Vec4{0, 0.5f, 0, 0}));
  EXPECT_EQ(output(0, 0), (Vec4{0, 0.5f, 0, 0}));
  EXPECT_EQ(faults_.count(), 0u);
}

// ---- The predicate of the wide chips

TEST_F(VornVertexCore, PredicatedInstructionsRunWhereThePredicateSays) {
  // The first instruction sets the predicate, and the two moves to o1 then share the lanes between
  // them. v0.x is 0.5, -1.5 and 2, so lanes 0 and 2 take v1 and lane 1 takes v2. The three later
  // ones set the predicate again, which is harmless as nothing predicated follows.
  const std::vector<Instruction> code = {
      Math(MathOp::PredSetGt, "k", {"v0.x"}),  // true where v0.x > 0
      Vector(Max, "o1", {"v1"}, {.predicate = 3}), Vector(Max, "o1", {"v2"}, {.predicate = 2}),
      Math(MathOp::PredSetE, "o2.x", {"v1.x"}),  // the counters themselves
      Math(MathOp::PredSetNe, "o2.y", {"v1.x"}),   Math(MathOp::PredSetGe, "o2.z", {"v1.y"}),
  };
  ASSERT_TRUE(run(code, {}, kWide));
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const auto& [a, b, c] = kInputs[lane];
    EXPECT_EQ(output(1, lane), a[0] > 0 ? b : c) << lane;
    // A predicate instruction also returns its counter: 0 where the comparison holds and 1 where
    // it fails, the reverse of SETE and its kind. o2.w is not written and keeps its 1.
    EXPECT_EQ(output(2, lane), (Vec4{b[0] == 0 ? 0.0f : 1.0f, b[0] != 0 ? 0.0f : 1.0f, b[1] >= 0 ? 0.0f : 1.0f, 1}));
  }
  EXPECT_NE(faultOf(code), "");  // The narrow chips have no predicate.
}

TEST_F(VornVertexCore, PredicateCountersPushPopInvertClearAndRestore) {
  struct Case {
    const char* name;
    Instruction op;  ///< Reads the counter in v3.w and b in v1.x, writes o2.w.
    float (*expected)(float counter, float b);
  };
  // A counter of 0 means that the lane runs; a higher one says how many levels must close before
  // it runs again. Push therefore adds a level to a lane that is off whatever b is: 5 becomes 6.
  // Invert swaps 0 and 1 but leaves 5, since an outer level holds that lane off. Pop stops at 0.
  const Case cases[] = {
      {"push where the counter is 0 and b > 0", Vector(PredSetGtPush, "o2.w", {"v3.w", "v1.x"}),
       [](float n, float b) { return n == 0 && b > 0 ? 0.0f : n + 1; }},
      {"push on b == 0", Vector(PredSetEPush, "o2.w", {"v3.w", "v1.x"}),
       [](float n, float b) { return n == 0 && b == 0 ? 0.0f : n + 1; }},
      {"push on b >= 0", Vector(PredSetGePush, "o2.w", {"v3.w", "v1.x"}),
       [](float n, float b) { return n == 0 && b >= 0 ? 0.0f : n + 1; }},
      {"push on b != 0", Vector(PredSetNePush, "o2.w", {"v3.w", "v1.x"}),
       [](float n, float b) { return n == 0 && b != 0 ? 0.0f : n + 1; }},
      {"invert", Math(MathOp::PredSetInvert, "o2.w", {"v3.w"}),
       [](float n, float) { return n == 0   ? 1.0f
                                   : n == 1 ? 0.0f
                                            : n; }},
      {"pop", Math(MathOp::PredSetPop, "o2.w", {"v3.w"}), [](float n, float) { return n <= 1 ? 0.0f : n - 1; }},
      {"clear", Math(MathOp::PredSetClear, "o2.w", {"v3.w"}), [](float, float) { return FLT_MAX; }},
      {"restore", Math(MathOp::PredSetRestore, "o2.w", {"v3.w"}), [](float n, float) { return n; }},
  };
  const float counters[kLanes] = {0, 1, 5};
  for (unsigned lane = 0; lane < kLanes; ++lane) setInput(3, lane, {0, 0, 0, counters[lane]});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The operation and a predicated move run in one program, so both the returned counter and the
    // predicate it sets are checked. Where the lane is off, o3 must keep its start value.
    ASSERT_TRUE(run({c.op, Vector(Max, "o3", {"0.1111"}, {.predicate = 3})}, {}, kWide));
    for (unsigned lane = 0; lane < kLanes; ++lane) {
      const float counter = c.expected(counters[lane], kInputs[lane][1][0]);
      EXPECT_EQ(output(2, lane)[3], counter) << lane;
      // The instruction after it runs where the counter is 0.
      EXPECT_EQ(output(3, lane), counter == 0 ? All(1) : (Vec4{0, 0, 0, 1})) << lane;
    }
  }
}

/// An if that diverges, with an else, as the class-3 compiler writes it: the counter in r9.w.
TEST_F(VornVertexCore, DivergingIfsNestAndCountTheirLevels) {
  // Lane 0 stays at 0 through both conditions and writes o2 = v2. Lane 2 fails the inner one, goes
  // 0 to 1, and the invert brings it back to 0 for the else. Lane 1 fails the outer one and goes
  // 1, 2, still 2 at the inner else, then 1 after the pop; the last invert gives 0 and it takes o1
  // = v2. The predicate instructions are not predicated themselves, so lanes that are off keep
  // their levels right.
  const std::vector<Instruction> code = {
      Math(MathOp::PredSetGt, "r9.w", {"v0.x"}),          // if (v0.x > 0)
      Vector(Max, "o1", {"v1"}, {.predicate = 3}),        //   o1 = v1
      Vector(PredSetGtPush, "r9.w", {"r9.w", "v1.x"}),    //   if (v1.x > 0)
      Vector(Max, "o2", {"v2"}, {.predicate = 3}),        //     o2 = v2
      Math(MathOp::PredSetInvert, "r9.w", {"r9.w"}),      //   else
      Vector(Max, "o2", {"v0"}, {.predicate = 3}),        //     o2 = v0
      Math(MathOp::PredSetPop, "r9.w", {"r9.w"}),         //   endif
      Vector(Add, "o3", {"v0", "v1"}, {.predicate = 3}),  //   o3 = v0 + v1
      Math(MathOp::PredSetInvert, "r9.w", {"r9.w"}),      // else
      Vector(Max, "o1", {"v2"}, {.predicate = 3}),        //   o1 = v2
  };
  ASSERT_TRUE(run(code, {}, kWide));
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const auto& [a, b, c] = kInputs[lane];
    const Vec4 unwritten{0, 0, 0, 1};
    EXPECT_EQ(output(1, lane), a[0] > 0 ? b : c) << lane;
    EXPECT_EQ(output(2, lane), a[0] > 0 ? (b[0] > 0 ? c : a) : unwritten) << lane;
    EXPECT_EQ(output(3, lane), a[0] > 0 ? Each(a, b, [](float x, float y) { return x + y; }) : unwritten) << lane;
  }
}

/// A loop whose vertices continue and break at turns of their own, in the sequence that the class-3 assembler
/// writes: the loop's counter in r9.w, the turns that reached the top, passed the continue and reached the end
/// counted in r1.x, r2.x and r3.x.
TEST_F(VornVertexCore, BreaksAndContinuesThatDivergeLeaveEachVertexAtItsOwnTurn) {
  ProgramBuilder p;
  for (const char* counter : {"r1", "r2", "r3"}) p.add(Vector(Max, counter, {"0.0000"}));
  p.add(Math(MathOp::PredSetE, "r9.w", {"0.0"}));  // the loop's header: every vertex runs
  p.loop(0, [&] {
    // A running lane stays at 0 here and a lane that broke stays at FLT_MAX, because adding 1 to
    // that value does not change a float.
    p.add(Vector(PredSetEPush, "r9.w", {"r9.w", "0.0"}));  // a turn starts where the last one went on
    p.add(Vector(Add, "r1.x", {"r1", "0.1111"}, {.predicate = 3}));
    p.add(Vector(Add, "r4", {"v0.x", "c[aL+0].-x"}, {.predicate = 3}));  // if (v0.x - turn > 0) continue
    // Leaves 0 in the lanes that are to continue and 1 in the running lanes that are not. Lanes
    // already off gain a level whatever r4 holds, so it does no harm that r4 was not computed for
    // them.
    p.add(Vector(PredSetGtPush, "r9.w", {"r9.w", "r4.w"}));
    // Changes the counter in r9.w from 0 to 1 but not the predicate, so the push after it still
    // runs in the same lanes and makes the counter 2. The pop then leaves 1 in the continuing
    // lanes, off for the rest of the turn, and 0 in the others.
    p.add(Vector(Add, "r9.w", {"r9.w", "0.1111"}, {.predicate = 3}));
    p.add(Vector(PredSetEPush, "r9.w", {"r9.w", "0.1111"}, {.predicate = 3}));
    p.add(Math(MathOp::PredSetPop, "r9.w", {"r9.w"}));
    p.add(Vector(Add, "r2.x", {"r2", "0.1111"}, {.predicate = 3}));
    p.add(Vector(Add, "r5", {"v0.x", "c[aL+0].x"}, {.predicate = 3}));  // if (v0.x + turn - 3 >= 0) break
    // The selects offer no number beyond 0, 1 and, with a negate, -1, so taking 3 away needs three
    // adds. The swizzle puts -1 in each channel; the push reads w.
    p.add(Vector(Add, "r5", {"r5", "0.-1-1-1-1"}, {.predicate = 3}));
    p.add(Vector(Add, "r5", {"r5", "0.-1-1-1-1"}, {.predicate = 3}));
    p.add(Vector(Add, "r5", {"r5", "0.-1-1-1-1"}, {.predicate = 3}));
    p.add(Vector(PredSetGePush, "r9.w", {"r9.w", "r5.w"}));
    // Runs only in lanes whose break condition held and sets their counter to FLT_MAX. Taking 1
    // from that gives FLT_MAX again, so no later pop brings the lane back, while a continuing lane
    // goes 2, 1 and, at the footer, 0 for the next turn.
    p.add(Math(MathOp::PredSetClear, "r9.w", {"r9.w"}, {.predicate = 3}));
    p.add(Math(MathOp::PredSetPop, "r9.w", {"r9.w"}));
    p.add(Vector(Add, "r3.x", {"r3", "0.1111"}, {.predicate = 3}));
    p.add(Math(MathOp::PredSetPop, "r9.w", {"r9.w"}));  // the loop's footer, for its continues
  });
  // After the loop the moves are not predicated, so a lane that broke, with its counter still at
  // FLT_MAX, writes its outputs as well.
  p.add(Vector(Max, "o1", {"r1.x"}));
  p.add(Vector(Max, "o2", {"r2.x"}));
  p.add(Vector(Max, "o3", {"r3.x"}));
  loops[0] = Loop(6);
  ASSERT_TRUE(run(p.code, p.flow, kWide));
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    // The same loop in plain C++. With x = 0.5 the lane continues on turn 0, completes turns 1 and
    // 2 and breaks on turn 3: 4, 3 and 2. With x = -1.5 it breaks on turn 5: 6, 6 and 5. With x =
    // 2 it continues twice and breaks on turn 2: 3, 1 and 0.
    const float x = kInputs[lane][0][0];
    float top = 0, passed = 0, ended = 0;
    for (int turn = 0; turn < 6; ++turn) {
      ++top;
      if (x - turn > 0) continue;
      ++passed;
      if (x + turn - 3 >= 0) break;
      ++ended;
    }
    EXPECT_EQ(output(1, lane)[0], top) << lane;
    EXPECT_EQ(output(2, lane)[0], passed) << lane;
    EXPECT_EQ(output(3, lane)[0], ended) << lane;
  }
}

// ---- Words and records that have no meaning

TEST_F(VornVertexCore, WordsAndRecordsWithoutAMeaningAreFaults) {
  const Instruction move = Vector(Max, "o1", {"v0"});
  // Puts raw words into a valid move, for values that the text form cannot express. ~0u as the
  // source means that the move keeps its own.
  auto with = [](Instruction instruction, uint32_t operation, uint32_t source0 = ~0u) {
    instruction.operation = operation;
    if (source0 != ~0u) instruction.sources[0] = source0;
    return instruction;
  };
  struct Case {
    const char* name;
    std::vector<Instruction> code;
    std::vector<FlowRecord> flow;
    const char* fault;
  };
  // Each case departs from a valid program in one point, so the fragment it looks for names that
  // point. In the overlapping pair the records cover 0-3 and 2-4: the second starts inside the
  // first and ends outside it, so they are neither nested nor apart.
  const Case cases[] = {
      {"vector opcode 11", {with(move, (move.operation & ~63u) | 11)}, {}, "does not know"},
      {"math opcode 0", {with(move, (move.operation & ~63u) | 64)}, {}, "does not know"},
      {"the macro bit on DOT4", {with(move, (move.operation & ~63u) | 0x81)}, {}, "two-cycle"},
      {"the select 6", {with(move, move.operation, Source("v0") | 6u << 13)}, {}, "select 6"},
      {"temporary 40", {Vector(Max, "o1", {"r40"})}, {}, "register 40"},
      {"output 40", {Vector(Max, "o40", {"r0"})}, {}, "output 40"},
      {"destination type 6", {with(move, (move.operation & ~0xF00u) | 0x600)}, {}, "destination type 6"},
      {"the two-cycle multiply-add of an input",
       {Vector(Nop, "o1", {"v0", "r1", "r2"}, {.macro = true})},
       {},
       "not a temporary"},
      {"a record past the end", {move, move}, {{0, 0, FlowKind::Loop, 0, 0, 0, 4}}, "reaches instruction"},
      {"records that overlap",
       {move, move, move, move, move, move},
       {{0, 0, FlowKind::Loop, 0, 0, 0, 3}, {0, 0, FlowKind::Loop, 0, 2, 0, 4}},
       "overlaps"},
      {"a loop that ends before its body", {move, move, move}, {{0, 0, FlowKind::Loop, 0, 1, 0, 1}}, "before its body"},
      {"a branch whose parts are out of order",
       {move, move, move, move},
       {{0, 0, FlowKind::StaticBranch, 0, 0, 3, 2}},
       "out of order"},
      {"a record of kind 54", {move, move}, {{0, 0, FlowKind{54}, 0, 0, 0, 1}}, "kind 54"},
      {"a branch on constant 32", {move, move}, {{0, 0, FlowKind::StaticBranch, 32, 0, 0, 1}}, "constant 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(faultOf(c.code, c.flow).find(c.fault), std::string::npos) << faultOf(c.code, c.flow);
  }
}

TEST_F(VornVertexCore, AProgramThatWouldHoldTheUnitTooLongIsAFault) {
  ProgramBuilder p;
  p.loop(0, [&] { p.loop(1, [&] { p.add(Vector(Add, "r0", {"r0", "0.1111"})); }); });
  // 65535 turns of 65535 turns are about 4.3 thousand million, so the run has to be stopped by the
  // core itself. The fault must come from the run and not from the decoding, as the records are
  // well formed.
  loops[0] = loops[1] = Loop(0xFFFF);
  EXPECT_NE(faultOf(p.code, p.flow).find("does not end"), std::string::npos);
  // The core is fine for the next program.
  EXPECT_TRUE(run({Vector(Max, "o1", {"v0"})}));
  EXPECT_EQ(output(1, 0), kInputs[0][0]);
}

/// Words that mean something most of the time: whatever decodes runs to its end or to a recorded fault.
TEST_F(VornVertexCore, RandomWordsAndRecordsDecodeOrFaultAndNeverReadOutOfBounds) {
  // The seed is fixed, so a failure comes back on the next run. The standard fixes the generator's
  // numbers but not those of uniform_int_distribution, so another standard library may build other
  // programs.
  std::mt19937 random(43);
  // Gives 0 to bound - 1. The bound must be at least 1, since 0 would wrap to the full range; the
  // calls that compute a bound keep it above 0.
  const auto pick = [&](uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random); };
  unsigned decoded = 0;
  for (unsigned round = 0; round < 1500; ++round) {
    const uint32_t count = 1 + pick(12);
    const bool wide = pick(2) == 0;
    const auto wild = [&] { return pick(40) == 0; };  // now and then a field that may mean nothing
    constexpr uint8_t kVectorCodes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 14, 15,
                                        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28};
    constexpr uint8_t kMathCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 21, 22, 23, 24, 25, 26, 27, 28};
    std::vector<Instruction> code(count);
    for (Instruction& instruction : code) {
      // Starts from random bits, so fields that are not set below, such as the write mask and the
      // clamps, take any value. The assignments that follow bring most of the others into their
      // valid range; without them few programs would get past the decoder.
      OperationWord op = Decode<OperationWord>(random());
      op.math = pick(3) == 0;
      // A narrow chip picks from the first 14 math codes, 1-12, 16 and 17; the codes after those
      // are left to the wide one. The order of kMathCodes therefore matters, and the scalar half
      // of a packed pair uses the same first 14.
      op.opcode = wild()    ? static_cast<uint8_t>(pick(64))
                  : op.math ? kMathCodes[pick(wide ? std::size(kMathCodes) : 14)]
                            : kVectorCodes[pick(std::size(kVectorCodes))];
      if (!wide && !op.math && op.opcode >= 15 && op.opcode <= 18) op.opcode = 3;  // no predicate on narrow chips
      op.macro = wild();
      op.packed = !op.math && pick(6) == 0;
      op.predicated = (wide || wild()) && pick(4) == 0;
      op.runsWhereTrue = op.predicated && pick(2) == 0;
      op.destinationType = static_cast<DestinationType>(wild() ? pick(16) : pick(6));
      op.destinationIndexed = op.destinationType == DestinationType::Output && pick(4) == 0;
      op.destinationRegister = static_cast<uint8_t>(wild() ? pick(128) : pick(20));
      instruction.operation = Encode(op);
      for (uint32_t& source : instruction.sources) {
        SourceWord word = Decode<SourceWord>(random() & ~8u);
        word.type = static_cast<SourceType>(pick(4));
        word.registerNumber =
            static_cast<uint8_t>(wild() ? pick(256) : pick(word.type == SourceType::Constant ? 256 : 20));
        for (Select& select : word.selects) select = static_cast<Select>(wild() ? pick(8) : pick(6));
        word.addressRelative = word.type == SourceType::Constant && pick(3) == 0;
        // At most one of the two relative forms is set, and neither on a temporary. A constant
        // that is not relative to the address register may be relative to the loop counter.
        word.loopRelative = !word.addressRelative && word.type <= SourceType::Constant &&
                            word.type != SourceType::Temporary && pick(3) == 0;
        source = Encode(word);
      }
      // The scalar word takes the place of the third source, so this comes after the loop that
      // fills the sources; the other way round the loop would overwrite it.
      if (op.packed) {
        ScalarWord scalar{.type = static_cast<SourceType>(pick(4)),
                          .registerNumber = static_cast<uint8_t>(pick(20)),
                          .firstSelect = static_cast<Select>(pick(6)),
                          .secondSelect = static_cast<Select>(pick(6)),
                          .destinationRegister = static_cast<uint8_t>(pick(4)),
                          .destinationChannel = static_cast<uint8_t>(pick(4))};
        scalar.setOpcode(static_cast<MathOp>(kMathCodes[pick(14)]));
        instruction.sources[2] = Encode(scalar);
      }
    }
    std::vector<FlowRecord> flow(pick(4));
    for (FlowRecord& record : flow) {
      record = {pick(2), 0, pick(2) ? FlowKind::Loop : FlowKind::StaticBranch, pick(4), pick(count), 0, 0};
      // Keeps first <= elseStart < count and elseStart <= end <= count, so a single record is in
      // order and within the code. Up to three records are drawn independently, so they can still
      // overlap, and the decoder has to catch that.
      record.elseStart = record.first + pick(count - record.first);
      record.end = record.elseStart + pick(count + 1 - record.elseStart);
    }
    // Counts of 0-4 keep nested loops short. Starts of up to 39 with steps from -4 to 4 carry the
    // counter below 0 and past the inputs and outputs, which is where a relative access needs its
    // bounds.
    for (uint32_t& loop : loops) loop = Loop(pick(5), pick(40), static_cast<int32_t>(pick(9)) - 4);
    booleans = random();
    std::string fault;
    const auto program = VertexProgram::Decode(code, flow, wide ? kWide : kNarrow, fault);
    if (!program) {
      EXPECT_FALSE(fault.empty());
      continue;
    }
    ++decoded;
    const size_t before = faults_.count();
    const VertexBindings bindings{.loopConstants = loops, .booleanConstants = booleans};
    // Either outcome will do, but a run that fails has to record why. The values are not checked,
    // since random words have no expected result.
    EXPECT_TRUE(core_->run(*program, bindings, kLanes) || faults_.count() > before) << PrintVertexProgram(code, flow);
  }
  // Guards the generator itself: if a change to the format made nearly all the words fail to
  // decode, the loop above would pass while running almost nothing.
  EXPECT_GT(decoded, 100u);
}

// ---- The unit, fed as the command processor feeds it

class VornVertexUnit : public ::testing::Test {
 protected:
  // The members are declared in the order in which they depend on each other: the GPU takes the
  // fault list, and the unit takes the GPU and the registers. Moving one up would hand a later
  // member's constructor something not yet built.
  VornVertexUnit() : gpu_({.chipFamily = 0, .workers = 1}, faults_), unit_(gpu_, registers_) {}

  // Stores the value and then tells the unit. Both are needed: the register keeps just the last
  // value, while the data ports get many values at one address, which the unit must see one by
  // one.
  void write(uint32_t address, uint32_t value) {
    registers_[address] = value;
    unit_.written(address, value);
  }
  /// What the layer sends: the port's reset, its index, then the dwords.
  void upload(uint32_t vector, std::span<const uint32_t> dwords) {
    write(vek::vorn::reg::kVertexPortReset, 0);
    write(vek::vorn::reg::kVertexPortIndex, vector);
    for (uint32_t dword : dwords) write(vek::vorn::reg::kVertexPortData, dword);
  }
  void bind(uint32_t start, uint32_t count, std::span<const FlowRecord> flow) {
    namespace span = vek::vorn::reg::vertex_program_span;
    // Last is inclusive, so a program of one instruction has it equal to the start; count must be
    // at least 1, or it would wrap. The unit counts in instructions here, as does the port's index
    // for code.
    write(vek::vorn::reg::kVertexProgramSpan,
          span::Start::encode(start) | span::PositionWrite::encode(start) | span::Last::encode(start + count - 1));
    // The count goes ahead of the words, seven dwords to a record. The bit cast compiles only
    // while FlowRecord is exactly 28 bytes, so a change to its size is found at build time.
    write(vek::vorn::reg::kVertexFlowCount, static_cast<uint32_t>(flow.size()));
    for (const FlowRecord& record : flow) {
      const auto words = std::bit_cast<std::array<uint32_t, 7>>(record);
      for (uint32_t word : words) write(vek::vorn::reg::kVertexFlowData, word);
    }
  }

  FaultList faults_;
  gpu::Gpu gpu_;
  gpu::vorn::RegisterFile registers_;
  gpu::vorn::VertexUnit unit_;
};

TEST_F(VornVertexUnit, RunsTheProgramThatThePortAndTheFlowRegistersLoad) {
  ProgramBuilder p;
  p.add(Vector(Max, "r7", {"c3"}));
  p.loop(4, [&] { p.add(Vector(Add, "r7", {"r7", "v0"})); });
  p.branch(9, false, [&] { p.add(Vector(Mul, "r7", {"r7", "c3.xxxx"})); });
  p.add(Vector(Max, "o0", {"r7"}));
  upload(40, Words(p.code));
  // The constants follow the code in the port's memory, from vector 512 on, so this sets c3.
  upload(512 + 3, std::bit_cast<std::array<uint32_t, 4>>(Vec4{2, 3, 4, 5}));
  bind(40, p.count(), p.flow);
  // Register addresses count bytes: loop constant 4 lies 4 * 4 bytes after the first. The booleans
  // are bits of one register, and bit 9 is the one the branch asks for.
  write(vek::vorn::reg::kVertexLoopConstants + 4 * 4, Loop(3));
  write(vek::vorn::reg::kVertexBooleanConstants, 1u << 9);

  const auto* program = unit_.program();
  ASSERT_NE(program, nullptr) << faults_.messages().back();
  EXPECT_EQ(program, unit_.program());  // Decoded once.
  unit_.core().input(0)[0][0] = 1;
  ASSERT_TRUE(unit_.core().run(*program, unit_.bindings(), 1));
  // Traced for x: c3.x is 2, three turns add v0.x = 1 each to make 5, and the branch multiplies by
  // c3.x to give 10. In w nothing is added, since v0.w is 0, so 5 * 2 is 10 as well. Running the
  // branch before the loop would give 7.
  EXPECT_EQ(unit_.core().output(0)[0][0], (2 + 3 * 1) * 2.0f);
  EXPECT_EQ(unit_.core().output(0)[3][0], 5.0f * 2);
  EXPECT_EQ(faults_.count(), 0u);

  // A flow store that holds fewer words than its count says gives no program.
  write(vek::vorn::reg::kVertexFlowCount, 2);
  write(vek::vorn::reg::kVertexFlowData, 0);
  EXPECT_EQ(unit_.program(), nullptr);
  EXPECT_EQ(faults_.count(), 1u);
  // Nor does a span outside the code, or a port that runs off the memory.
  bind(500, 20, {});
  EXPECT_EQ(unit_.program(), nullptr);
  upload(2047, std::array<uint32_t, 8>{});
  EXPECT_EQ(faults_.count(), 6u);
}

/// The fetch registers as the driver packs them, for elements that each read an array of their own.
struct FetchElement {
  vek::vorn::reg::vertex_stream::DataType type;
  uint32_t stride;
  uint32_t input;
  // Which fetched component goes to each channel of the input, in the swizzle text of the
  // assembler. 0 and 1 fill channels that the format does not have, as in "xyz1" for a position of
  // three floats.
  const char* selects = "xyzw";
  bool isSigned = false;
  bool normalized = false;
  bool withoutZero = false;
};

// Adds GPU memory and fetch registers to the unit's fixture. Array s starts 0x1000 * s bytes into
// memory_, so its 0x8000 bytes hold eight arrays. The mapping refers to the vector's own storage,
// as the index pointers in the draw test show, so memory_ must not be resized after the
// constructor.
class VornVertexStage : public VornVertexUnit {
 protected:
  static constexpr gpu::GpuAddress kBase = 0x10'0000;

  VornVertexStage() { gpu_.memory().map(kBase, memory_); }

  void describe(std::span<const FetchElement> elements) {
    namespace reg = vek::vorn::reg;
    namespace stream = reg::vertex_stream;
    write(reg::kVertexFetchControl, 0xFFFF0020 | static_cast<uint32_t>(elements.size()));
    uint32_t modes = 0;
    for (unsigned s = 0; s < elements.size(); ++s) {
      const FetchElement& e = elements[s];
      // Two streams share a register: an even one has the low 16 bits and an odd one the high 16.
      // Stream 3 is therefore the high half of the second register.
      const unsigned shift = 16 * (s % 2);
      // The size of an element in dwords. For the float types it is the value of the type plus
      // one, which relies on Float1 to Float4 being the first four values in order. The types of
      // four 16-bit components take two dwords and the rest are counted as one.
      const uint32_t dwords = e.type <= stream::DataType::Float4 ? ToUnderlying(e.type) + 1
                              : e.type == stream::DataType::Shorts4 || e.type == stream::DataType::Halves4 ? 2
                                                                                                           : 1;
      Selects selects;
      uint8_t negates;
      ReadSwizzle(e.selects, selects, negates);
      // Three bits of select for each channel, x lowest, with the write mask of all four channels.
      // "zyxw" gives the selects 2, 1, 0, 3, which pack to 2 | 1 << 3 | 3 << 9 = 0x60A. The
      // negates are not used here, so the text should have no '-'.
      uint32_t components = stream::WriteMask::encode(15);
      for (unsigned c = 0; c < 4; ++c) components |= ToUnderlying(selects[c]) << 3 * c;
      const auto merge = [&](uint32_t address, uint32_t half) {
        // Replaces one half and keeps the other, so the second stream of a pair does not wipe out
        // the first. It reads back from registers_, which write keeps up to date.
        write(address, (registers_[address] & ~(0xFFFFu << shift)) | half << shift);
      };
      merge(reg::kVertexStreamControl + 4 * (s / 2),
            ToUnderlying(e.type) | stream::Input::encode(e.input) | stream::Last::encode(s + 1 == elements.size()) |
                stream::Signed::encode(e.isSigned) | stream::Normalized::encode(e.normalized));
      merge(reg::kVertexStreamComponents + 4 * (s / 2), components);
      merge(reg::kVertexArrayControl + reg::kVertexArrayStep * (s / 2),
            stream::Dwords::encode(dwords) | stream::Stride::encode(e.stride));
      // The modes take two bits per stream and share one register, so they are collected here and
      // written once after the loop.
      if (e.withoutZero) modes |= stream::kSignedWithoutZero << 2 * s;
      write(stream::ArrayAddressRegister(s), static_cast<uint32_t>(kBase + 0x1000 * s));
    }
    write(reg::kVertexStreamModes, modes);
  }

  // Copies values into an array at a byte offset, which is the stride times the vertex for one
  // vertex's element. There is no bounds check: an offset of 0x1000 or more lands in the next
  // array.
  template <class T>
  void put(unsigned array, uint32_t offset, std::initializer_list<T> values) {
    std::memcpy(memory_.data() + 0x1000 * array + offset, std::data(values), values.size() * sizeof(T));
  }

  /// A program that moves inputs 0-2 to outputs 0-2.
  void loadMoves(uint32_t pointSize = 0) {
    const std::vector<Instruction> code = {Vector(Max, "o0", {"v0"}), Vector(Max, "o1", {"v1"}),
                                           Vector(Max, "o2", {"v2"})};
    upload(0, Words(code));
    bind(0, static_cast<uint32_t>(code.size()), {});
    write(vek::vorn::reg::kVertexClipControl, pointSize);
  }

  std::vector<std::byte> memory_ = std::vector<std::byte>(0x8000);
};

TEST_F(VornVertexStage, FetchesEachElementInItsFormatAndRunsTheProgram) {
  using DataType = vek::vorn::reg::vertex_stream::DataType;
  const FetchElement elements[] = {
      {DataType::Float3, 12, 0, "xyz1"},
      {DataType::Bytes4, 8, 1, "zyxw", false, true},
      {DataType::Shorts2, 4, 2, "xy01", true, true, true},
  };
  describe(elements);
  // Vertex v has the position (1 + v, -2v, 0.5), so vertex 2 is (3, -4, 0.5). The other two arrays
  // are filled for vertex 2 alone, at twice their strides.
  for (uint32_t v = 0; v < 3; ++v) put<float>(0, 12 * v, {1.0f + v, -2.0f * v, 0.5f});
  // With "zyxw" the third byte becomes x: 51 / 255 = 0.2. Then y is 0, z is 255 / 255 = 1 and w is
  // 102 / 255 = 0.4.
  put<uint8_t>(1, 8 * 2, {255, 0, 51, 102});
  // Both ends of the range come out exact: (2 * -32768 + 1) / 65535 = -1 and (2 * 32767 + 1) /
  // 65535 = 1.
  put<int16_t>(2, 4 * 2, {-32768, 32767});
  loadMoves(1u << 16);

  gpu::vorn::VertexStage stage(gpu_, registers_, unit_);
  ASSERT_TRUE(stage.begin()) << faults_.messages().back();
  // Out of order on purpose of the check: lane 0 must hold vertex 2 and lane 1 vertex 0, so
  // results follow the place in the index list and not the vertex number.
  const uint32_t indices[] = {2, 0};
  std::array<gpu::Vertex, 2> vertices{};
  ASSERT_TRUE(stage.shade(indices, vertices));
  EXPECT_EQ(gpu::LaneOf(stage.output(0), 0)[0], 3.0f);
  EXPECT_EQ((Vec4{vertices[0].position[0], vertices[0].position[1], vertices[0].position[2], vertices[0].position[3]}),
            (Vec4{3, -4, 0.5f, 1}));
  EXPECT_EQ(vertices[1].position[0], 1.0f);
  // Unsigned normalised bytes, their components swapped.
  EXPECT_EQ(stage.output(1)[0][0], 0.2f);
  EXPECT_EQ(stage.output(1)[2][0], 1.0f);
  EXPECT_EQ(stage.output(1)[3][0], 0.4f);
  EXPECT_EQ(vertices[0].pointSize, 0.2f) << "output 1's x";
  // Signed normalised shorts that keep no value for zero: (2c + 1) / (2^16 - 1).
  EXPECT_EQ(stage.output(2)[0][0], -1.0f);
  EXPECT_EQ(stage.output(2)[1][0], 1.0f);
  EXPECT_EQ(stage.output(2)[2][0], 0.0f);
  EXPECT_EQ(stage.output(2)[3][0], 1.0f);
  EXPECT_EQ(faults_.count(), 0u);
}

TEST_F(VornVertexStage, InBypassTheFetchedInputsAreTheOutputs) {
  using DataType = vek::vorn::reg::vertex_stream::DataType;
  const FetchElement elements[] = {{DataType::Halves4, 8, 0}, {DataType::Float1, 4, 3, "x001"}};
  describe(elements);
  put<uint16_t>(0, 8, {FloatToHalf(0.5f), FloatToHalf(-2.0f), FloatToHalf(8.0f), FloatToHalf(1.0f)});
  put<float>(1, 4, {7.0f});
  // No program has been loaded in this test, so begin has to succeed without one. Each fetched
  // input then shows up at the output of the same number: element 0 gives the position, and the
  // element for input 3 appears in output 3.
  write(vek::vorn::reg::kVertexBypass, 1u << 8);
  gpu::vorn::VertexStage stage(gpu_, registers_, unit_);
  ASSERT_TRUE(stage.begin());
  const uint32_t index = 1;
  std::array<gpu::Vertex, 1> vertices{};
  ASSERT_TRUE(stage.shade({&index, 1}, vertices));
  EXPECT_EQ(vertices[0].position[1], -2.0f);
  EXPECT_EQ(vertices[0].pointSize, 1.0f);
  EXPECT_EQ(stage.output(3)[0][0], 7.0f);
  EXPECT_EQ(stage.output(3)[3][0], 1.0f);
}

TEST_F(VornVertexStage, LayoutsThatTheUnitCannotReadAreFaults) {
  using DataType = vek::vorn::reg::vertex_stream::DataType;
  loadMoves();
  gpu::vorn::VertexStage stage(gpu_, registers_, unit_);
  const FetchElement unknown[] = {{DataType{9}, 12, 0}};
  describe(unknown);
  EXPECT_FALSE(stage.begin());
  EXPECT_NE(faults_.messages().back().find("data type 9"), std::string::npos);

  const FetchElement far[] = {{DataType::Float4, 64, 0}};
  describe(far);
  ASSERT_TRUE(stage.begin());
  // At a stride of 64 bytes this is 0x40000 bytes on, while the mapped memory is 0x8000 bytes
  // long. begin cannot know the indices, so it accepts the layout and the fault comes from shade.
  const uint32_t index = 0x1000;  // 256 KB past the array
  std::array<gpu::Vertex, 1> vertices{};
  EXPECT_FALSE(stage.shade({&index, 1}, vertices));
  EXPECT_NE(faults_.messages().back().find("outside GPU memory"), std::string::npos);

  EXPECT_FALSE(gpu::vorn::TopologyOfCode(8));
  EXPECT_EQ(gpu::vorn::TopologyOfCode(13), gpu::Topology::Quads);
}

// ---- Draw packets

TEST_F(VornVertexStage, IndexedDrawsFindTheirIndicesAsTheLayerPacksThem) {
  namespace pm4 = vek::vorn::pm4;
  struct Case {
    uint32_t offset;  ///< Of the first index from the buffer's start.
    uint32_t count;
    bool wide;
  };
  // The offsets cover the ways an address can be split: 6 has both a dword and a half-dword part,
  // 28 sets all three of bits 2-4, 2 is half a dword alone, and 36 carries into the bits above
  // them. The last case draws nothing.
  const Case cases[] = {{6, 5, false}, {0, 4, false}, {28, 3, true}, {2, 1, false}, {36, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // The layer's words: the draw, then the index buffer with bits 2-4 of the address apart.
    const uint32_t draw = 4 | 0x10 | (c.wide ? 0x800 : 0) | c.count << 16;
    // Two 16-bit indices share a dword, rounded up. For the offset 6 and five indices the packet
    // holds (6 >> 2) & 7 = 1 apart, the address part 6 & ~28 = 2, and the size 1 + 3 + 1 = 5
    // dwords, which counts the half dword and the dword in front of the first index.
    const uint32_t x = c.offset, dwords = c.wide ? c.count : (c.count + 1) / 2;
    const std::array<uint32_t, 3> packet = {pm4::kIndexBufferControl | ((x >> 2) & 7) << 16,
                                            static_cast<uint32_t>((x & ~28u) + kBase),
                                            ((x >> 1) & 1) + dwords + ((x >> 2) & 7)};
    const auto call = gpu::vorn::DecodeIndexedDraw(gpu_, draw, packet, 0xFFFF);
    ASSERT_TRUE(call) << faults_.messages().back();
    EXPECT_EQ(call->topology, gpu::Topology::Triangles);
    EXPECT_EQ(call->count, c.count);
    EXPECT_EQ(call->wideIndices, c.wide);
    EXPECT_EQ(call->maxIndex, 0xFFFFu);
    // With no indices to read, the pointer is left unchecked.
    if (c.count != 0) {
      EXPECT_EQ(call->indices, memory_.data() + c.offset);
    }
  }
  EXPECT_EQ(faults_.count(), 0u);

  // A dword count that does not agree, and indices past the memory.
  EXPECT_FALSE(gpu::vorn::DecodeIndexedDraw(gpu_, 4 | 0x10 | 5 << 16,
                                            std::array<uint32_t, 3>{pm4::kIndexBufferControl, kBase, 4}, 0));
  // Here the size agrees, eight 16-bit indices in four dwords, so the range is what must fail:
  // 0x7FF8 leaves 8 bytes of the 0x8000 and the indices need 16.
  EXPECT_FALSE(gpu::vorn::DecodeIndexedDraw(gpu_, 4 | 0x10 | 8 << 16,
                                            std::array<uint32_t, 3>{pm4::kIndexBufferControl, kBase + 0x7FF8, 4}, 0));
  EXPECT_EQ(faults_.count(), 2u);

  // A draw without an index buffer: the count comes from the upper half of the word, and the null
  // index pointer tells the caller that the vertices are taken in sequence.
  const auto strip = gpu::vorn::DecodeArrayDraw(gpu_, 6 | 0x20 | 300 << 16);
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->topology, gpu::Topology::TriangleStrip);
  EXPECT_EQ(strip->count, 300u);
  EXPECT_EQ(strip->indices, nullptr);
  EXPECT_FALSE(gpu::vorn::DecodeArrayDraw(gpu_, 8 | 0x20 | 3 << 16));
  EXPECT_NE(faults_.messages().back().find("primitive code 8"), std::string::npos);
}

}  // namespace
}  // namespace vek::test
