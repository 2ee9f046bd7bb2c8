// Generated code against the interpreter: the same program, inputs and constants through both roads give the same
// outputs in every lane, including the last partial group.
#include <gtest/gtest.h>

#include <xmmintrin.h>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "il/disassemble.h"
#include "jit/draw/descriptor.h"
#include "jit/jit_fixture.h"
#include "jit/output_map.h"
#include "jit/x86/optimizer.h"
#include "jit/x86/x86_emitter.h"
#include "platform/processor.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

constexpr il::Register kPosition{il::RegisterType::Pos};

/// Equal as floats (so +0.0 and -0.0 agree: the two roads may add a dot product's terms from another start), or
/// both NaN.
bool SameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool SameVector(const Vec4& a, const Vec4& b) {
  for (unsigned c = 0; c < 4; ++c)
    if (!SameValue(a[c], b[c])) return false;
  return true;
}

std::string Text(const Vec4& v) {
  return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " + std::to_string(v[3]);
}

struct RoadOutcome {
  bool compiled = false;  ///< Every stage that ran was generated code.
  bool split = false;     ///< The position and the rest ran as stages apart.
};

/// Runs a generated program on both roads over `vertices` vertices.
RoadOutcome CompareRoads(const GeneratedIl& generated, uint32_t seed, uint32_t vertices, uint32_t flags = 0,
                         Road road = Road::GeneratedCode) {
  JitProgramRun interpreted(generated.program, generated.constants);
  JitProgramRun compiled(generated.program, generated.constants, flags, road);
  for (const il::Register& input : generated.inputs) {
    std::vector<Vec4> values;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
      values.push_back(GeneratedInput(seed * 97 + vertex * 7 + input.number));
    interpreted.setInput(static_cast<unsigned>(input.number), values);
    compiled.setInput(static_cast<unsigned>(input.number), values);
  }
  EXPECT_EQ(interpreted.run(vertices), jit::JitResult::Ok) << seed;
  EXPECT_EQ(compiled.run(vertices), jit::JitResult::Ok) << seed;
  for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
    for (const il::Register& output : generated.outputs) {
      const Vec4 want = interpreted.output(output, vertex), got = compiled.output(output, vertex);
      EXPECT_TRUE(SameVector(want, got)) << "seed " << seed << " vertex " << vertex << ": " << Text(got)
                                         << ", the interpreter gives " << Text(want) << "\n"
                                         << il::Disassemble(generated.program);
    }
    EXPECT_EQ(interpreted.clipCode(vertex), compiled.clipCode(vertex)) << "seed " << seed << " vertex " << vertex;
  }
  return {compiled.compiled(), compiled.split()};
}

// The descriptor that the draw path fills from this machine's processor asks for generated code, and gets it.
TEST(CodeRoad, TheBuildMachinesProcessorTakesTheCodeRoad) {
  jit::JitDescriptor descriptor = jit::FillJitDescriptor(
      {.processorClass = platform::Processor().processorClass, .featureWord = jit::LiveProcessorFeatures()});
  EXPECT_FALSE(descriptor.flags & jit::kCompileInterpreter);
  // Without an owner there are no object stores.
  descriptor.callbacks.createObjectStore = nullptr;
  descriptor.callbacks.storeObject = nullptr;
  descriptor.callbacks.lookupObject = nullptr;
  ASSERT_EQ(jit::JitCompile(descriptor), jit::JitResult::Ok);
  EXPECT_FALSE(descriptor.result->interpreterRoad);
  EXPECT_TRUE(descriptor.result->code.ready);
  jit::JitDestroy(descriptor.result);
}

TEST(CodeRoad, AContextForThisProcessorTakesTheCodeRoad) {
  const GeneratedIl generated = GenerateIl(1, {.stage = il::Stage::Vertex, .nesting = 0});
  JitProgramRun compiled(generated.program, generated.constants, 0, Road::GeneratedCode);
  EXPECT_FALSE(compiled.context().interpreterRoad);
  EXPECT_NE(compiled.context().state.fixedRoutines[0], 0xFFFFFFFFu);
  JitProgramRun interpreted(generated.program, generated.constants);
  EXPECT_TRUE(interpreted.context().interpreterRoad);
}

/// The compile flag that asks for a program's stages apart.
constexpr uint32_t kSplitStages = 0x4;

struct ProgramFamily {
  const char* name;
  IlGeneratorOptions options;
  /// At least this many of the 1,000 programs must run as generated code.
  uint32_t compiledAtLeast;
  /// With split stages: at least this many must split.
  uint32_t splitAtLeast = 0;
  /// Compile flags of the code road's context.
  uint32_t flags = 0;
  Road road = Road::GeneratedCode;
};

// Straight-line programs of every arithmetic kind must all compile, and so must those with relative reads and with
// divergent flow, loops and subroutines, and with integer arithmetic.
const ProgramFamily kFamilies[] = {
    {"straight-line",
     {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false, .relativeAddressing = false},
     1000},
    {"straight-line, no optimizer",
     {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false, .relativeAddressing = false},
     1000,
     0,
     jit::x86::kProgramNoOptimizer},
    // The position stage runs first, then the rest, each with only the instructions that its outputs need.
    {"straight-line, stages split",
     {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false, .relativeAddressing = false},
     1000,
     1,
     kSplitStages},
    {"everything, stages split", {.stage = il::Stage::Vertex}, 1000, 1, kSplitStages},
    {"everything, stages split, no optimizer",
     {.stage = il::Stage::Vertex},
     1000,
     1,
     kSplitStages | jit::x86::kProgramNoOptimizer},
    {"relative reads", {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false}, 100},
    // Divergent ifs, loops with breaks and continues, subroutines and returns.
    {"flow", {.stage = il::Stage::Vertex, .integers = false, .relativeAddressing = false}, 1000},
    {"flow with relative reads", {.stage = il::Stage::Vertex, .integers = false}, 1000},
    {"integers", {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .relativeAddressing = false}, 1000},
    {"everything", {.stage = il::Stage::Vertex}, 1000},
    // Without SSE2 the integer work goes through MMX registers and general registers.
    {"straight-line, SSE only",
     {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false, .relativeAddressing = false},
     1000,
     0,
     0,
     Road::SseOnlyCode},
    {"straight-line, SSE only, no optimizer",
     {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false, .relativeAddressing = false},
     1000,
     0,
     jit::x86::kProgramNoOptimizer,
     Road::SseOnlyCode},
    {"integers, SSE only",
     {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .relativeAddressing = false},
     1000,
     0,
     0,
     Road::SseOnlyCode},
    {"everything, SSE only", {.stage = il::Stage::Vertex}, 1000, 0, 0, Road::SseOnlyCode},
    {"everything, SSE only, stages split", {.stage = il::Stage::Vertex}, 1000, 1, kSplitStages, Road::SseOnlyCode},
};

class GeneratedPrograms : public ::testing::TestWithParam<ProgramFamily> {};

TEST_P(GeneratedPrograms, GiveTheInterpretersOutputs) {
  const ProgramFamily& family = GetParam();
  uint32_t compiled = 0, split = 0;
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, family.options);
    // 9 vertices: two whole groups and a last one of a single vertex.
    const RoadOutcome outcome = CompareRoads(generated, seed, 9, family.flags, family.road);
    compiled += outcome.compiled;
    split += outcome.split;
  }
  EXPECT_GE(compiled, family.compiledAtLeast) << family.name;
  EXPECT_GE(split, family.splitAtLeast) << family.name;
  std::printf("%s: %u of 1000 programs ran as generated code, %u split\n", family.name, compiled, split);
}

// Generated programs through two-lane contexts: straight-line, with flow, and split in stages, over nine vertices
// (two groups of two pairs, and a last pair from the tail).
TEST(TwoLaneContexts, GeneratedProgramsGiveTheInterpretersOutputs) {
  if (!HasPackedFloats()) GTEST_SKIP() << "this processor has no packed-float instructions";
  const ProgramFamily kTwoLaneFamilies[] = {
      {"straight-line",
       {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false, .relativeAddressing = false},
       25},
      // Divergent flow, subroutines, loops, relative reads and integers.
      {"everything", {.stage = il::Stage::Vertex}, 25},
      {"everything, stages split", {.stage = il::Stage::Vertex}, 25, 25, kSplitStages},
  };
  for (const ProgramFamily& family : kTwoLaneFamilies) {
    uint32_t compiled = 0, split = 0;
    // The emulator is slow: a few dozen programs of each kind.
    for (uint32_t seed = 1; seed <= 25; ++seed) {
      const RoadOutcome outcome =
          CompareRoads(GenerateIl(seed, family.options), seed, 9, family.flags, Road::TwoLaneCode);
      compiled += outcome.compiled;
      split += outcome.split;
    }
    EXPECT_GE(compiled, family.compiledAtLeast) << family.name;
    EXPECT_GE(split, family.splitAtLeast) << family.name;
    std::printf("%s: %u of 25 programs ran as two-lane code, %u split\n", family.name, compiled, split);
  }
}

INSTANTIATE_TEST_SUITE_P(CodeRoad, GeneratedPrograms, ::testing::ValuesIn(kFamilies), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

/// How far generated code may be from the interpreter where it sums a series and the interpreter calls the library:
/// |got - want| <= relative |want| + absolute. Every other opcode agrees bit for bit.
struct SeriesBound {
  std::string_view mnemonic;
  float relative, absolute;
};
constexpr SeriesBound kSeriesBounds[] = {
    // Below 2^-126 the series gives 0 where the library gives a denormal.
    {"exp", 1e-6f, 1e-37f},
    {"exp_vec", 1e-6f, 1e-37f},
    {"exp_part", 1e-6f, 1e-37f},
    {"exp_e", 4e-6f, 1e-37f},
    {"log", 1e-6f, 1e-6f},
    {"log_vec", 1e-6f, 1e-6f},
    {"log_part", 1e-6f, 1e-6f},
    {"log_e", 1e-6f, 1e-6f},
    {"pow", 2e-5f, 1e-30f},
    {"lit", 2e-5f, 1e-30f},
    // The series holds on [-pi, pi]; folding an angle of a few hundred loses a few more bits.
    {"sin", 0, 6e-5f},
    {"cos", 0, 6e-5f},
    {"sin_vec", 0, 6e-5f},
    {"cos_vec", 0, 6e-5f},
    {"sincos", 0, 6e-5f},
    // Near its poles the tangent divides by a small cosine and its error grows with it.
    {"tan", 1e-3f, 6e-5f},
};

/// The loosest bound of the opcodes in a program's text, or none when every opcode computes exactly.
SeriesBound BoundOf(std::string_view text, std::span<const SeriesBound> bounds = kSeriesBounds) {
  SeriesBound bound{"", 0, 0};
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(';', start);
    if (end == text.npos) end = text.size();
    std::string_view statement = text.substr(start, end - start);
    statement.remove_prefix(std::min(statement.find_first_not_of(' '), statement.size()));
    const std::string_view mnemonic = statement.substr(0, statement.find_first_of(" (:"));
    for (const SeriesBound& b : bounds) {
      if (b.mnemonic != mnemonic) continue;
      bound.relative = std::max(bound.relative, b.relative);
      bound.absolute = std::max(bound.absolute, b.absolute);
    }
    start = end + 1;
  }
  return bound;
}

bool Near(float got, float want, const SeriesBound& bound) {
  if (SameValue(got, want)) return true;
  if (std::isnan(got) || std::isnan(want) || std::isinf(got) || std::isinf(want)) return false;
  return std::fabs(got - want) <= bound.relative * std::fabs(want) + bound.absolute;
}
bool NearVector(const Vec4& got, const Vec4& want, const SeriesBound& bound) {
  for (unsigned c = 0; c < 4; ++c)
    if (!Near(got[c], want[c], bound)) return false;
  return true;
}

std::string Bits(const Vec4& v) {
  char text[64];
  std::snprintf(text, sizeof text, "%08X %08X %08X %08X", std::bit_cast<uint32_t>(v[0]), std::bit_cast<uint32_t>(v[1]),
                std::bit_cast<uint32_t>(v[2]), std::bit_cast<uint32_t>(v[3]));
  return text;
}

TEST(CodeRoad, EveryIlCaseGivesTheInterpretersValueInEveryLane) {
  std::vector<Vec4> constants(kIlCaseConstants.begin(), kIlCaseConstants.end());
  uint32_t compiled = 0;
  for (const IlCase& ilCase : IlCases()) {
    const il::Program program = IlCaseProgram(ilCase, il::Stage::Vertex);
    JitProgramRun interpreted(program, constants);
    ASSERT_EQ(interpreted.run(6), jit::JitResult::Ok) << ilCase;
    const SeriesBound bound = BoundOf(ilCase.body);
    for (const Road road : {Road::GeneratedCode, Road::SseOnlyCode}) {
      JitProgramRun code(program, constants, 0, road);
      ASSERT_EQ(code.run(6), jit::JitResult::Ok) << ilCase;
      compiled += code.stage().codeOffset >= 0;
      for (uint32_t vertex = 0; vertex < 6; ++vertex) {
        const Vec4 want = interpreted.output(kPosition, vertex), got = code.output(kPosition, vertex);
        EXPECT_TRUE(NearVector(got, want, bound))
            << ilCase << (road == Road::SseOnlyCode ? " without SSE2" : "") << " vertex " << vertex << ": " << Text(got)
            << ", the interpreter gives " << Text(want);
      }
    }
  }
  EXPECT_GT(compiled, 0u);
}

/// Two-lane code sums the same series, and divides and takes roots through the packed-float estimates refined to
/// about 22 bits.
std::vector<SeriesBound> TwoLaneBounds() {
  std::vector<SeriesBound> bounds(std::begin(kSeriesBounds), std::end(kSeriesBounds));
  for (const std::string_view mnemonic : {"rcp", "rsq", "div", "nrm", "sqrt", "sqrt_vec"})
    bounds.push_back({mnemonic, 5e-7f, 0});
  return bounds;
}

// Each case through a context on the two-lane set, over seven vertices: a group of four, then a last group of three
// that runs from the padded tail, each group as two pairs. A stage that the set cannot translate runs on the
// interpreter, so the outputs must agree either way; most cases are generated code.
TEST(TwoLaneContexts, EveryIlCaseGivesTheInterpretersValueInEveryLane) {
  if (!HasPackedFloats()) GTEST_SKIP() << "this processor has no packed-float instructions";
  std::vector<Vec4> constants(kIlCaseConstants.begin(), kIlCaseConstants.end());
  const std::vector<SeriesBound> bounds = TwoLaneBounds();
  constexpr uint32_t kVertices = 7;
  uint32_t cases = 0, compiled = 0;
  for (const IlCase& ilCase : IlCases()) {
    const il::Program program = IlCaseProgram(ilCase, il::Stage::Vertex);
    JitProgramRun interpreted(program, constants);
    JitProgramRun code(program, constants, 0, Road::TwoLaneCode);
    ASSERT_EQ(interpreted.run(kVertices), jit::JitResult::Ok) << ilCase;
    ASSERT_EQ(code.run(kVertices), jit::JitResult::Ok) << ilCase;
    ++cases;
    compiled += code.compiled();
    const SeriesBound bound = BoundOf(ilCase.body, bounds);
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
      const Vec4 want = interpreted.output(kPosition, vertex), got = code.output(kPosition, vertex);
      EXPECT_TRUE(NearVector(got, want, bound))
          << ilCase << (code.compiled() ? "" : " (interpreted)") << " vertex " << vertex << ": " << Text(got)
          << ", the interpreter gives " << Text(want);
      EXPECT_EQ(code.clipCode(vertex), interpreted.clipCode(vertex)) << ilCase << " vertex " << vertex;
    }
  }
  std::printf("%u of %u cases ran as two-lane code\n", compiled, cases);
  EXPECT_GE(compiled, 94u);
}

/// The same words, but for NaNs, whose sign and payload may differ.
bool SameBits(const Vec4& a, const Vec4& b) {
  for (unsigned c = 0; c < 4; ++c) {
    if (std::isnan(a[c]) && std::isnan(b[c])) continue;
    if (std::bit_cast<uint32_t>(a[c]) != std::bit_cast<uint32_t>(b[c])) return false;
  }
  return true;
}

Vec4 Words(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return {std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z), std::bit_cast<float>(w)};
}

// The rest of a split program runs only for the groups that hold a vertex marked used: those give the
// interpreter's outputs, the streams move past the groups skipped (the inputs differ per vertex), and the other groups
// keep what their outputs held but for the position, which the first pass wrote.
/// `lanes` is the code's group: four vertices, or a pair on the two-lane set.
uint32_t CheckTheIndexedStage(Road road, uint32_t lanes, uint32_t seeds, const IlGeneratorOptions& options) {
  constexpr uint32_t kVertices = 13;  // three whole groups and one of a single vertex
  std::vector<bool> used(kVertices, false);
  used[5] = used[12] = true;  // groups 1 and 3; groups 0 and 2 skipped (on two lanes, all pairs but 2 and 6)
  const Vec4 untouched = Words(0xCDCDCDCD, 0xCDCDCDCD, 0xCDCDCDCD, 0xCDCDCDCD);
  uint32_t split = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, options);
    JitProgramRun interpreted(generated.program, generated.constants);
    JitProgramRun code(generated.program, generated.constants, kSplitStages, road);
    for (const il::Register& input : generated.inputs) {
      std::vector<Vec4> values;
      for (uint32_t vertex = 0; vertex < kVertices; ++vertex)
        values.push_back(GeneratedInput(seed * 97 + vertex * 7 + input.number));
      interpreted.setInput(static_cast<unsigned>(input.number), values);
      code.setInput(static_cast<unsigned>(input.number), values);
    }
    code.markUsed(used);
    EXPECT_EQ(interpreted.run(kVertices), jit::JitResult::Ok) << seed;
    EXPECT_EQ(code.run(kVertices), jit::JitResult::Ok) << seed;
    if (!code.split() || !code.compiled()) continue;
    ++split;
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
      const uint32_t first = vertex / lanes * lanes;
      bool ran = false;
      for (uint32_t v = first; v < first + lanes && v < kVertices; ++v) ran = ran || used[v];
      for (const il::Register& output : generated.outputs) {
        const bool position = output.type == il::RegisterType::Pos;
        const Vec4 want = ran || position ? interpreted.output(output, vertex) : untouched;
        const Vec4 got = code.output(output, vertex);
        EXPECT_TRUE(ran || position ? SameVector(want, got) : SameBits(want, got))
            << "seed " << seed << " vertex " << vertex << ": " << Text(got) << ", expected " << Text(want) << "\n"
            << il::Disassemble(generated.program);
      }
    }
  }
  return split;
}

TEST(CodeRoad, TheIndexedStageRunsTheGroupsThatHoldAUsedVertex) {
  EXPECT_GT(CheckTheIndexedStage(Road::GeneratedCode, 4, 300, {.stage = il::Stage::Vertex}), 100u);
}

TEST(TwoLaneContexts, TheIndexedStageRunsThePairsThatHoldAUsedVertex) {
  if (!HasPackedFloats()) GTEST_SKIP() << "this processor has no packed-float instructions";
  const uint32_t split = CheckTheIndexedStage(Road::TwoLaneCode, 2, 30, {.stage = il::Stage::Vertex});
  std::printf("%u of 30 split programs ran as two-lane code\n", split);
  EXPECT_GT(split, 15u);
}

// Zeros of both signs, denormals, infinities, NaNs, negative operands, values past the series' clamps and words at the
// ends of the integer ranges, one per lane of v0 and v1; the angles of v1 are no larger than a few hundred.
const std::vector<Vec4> kEdgeInputs0 = {
    {0.0f, -0.0f, INFINITY, -INFINITY}, {NAN, -2.0f, 0.5f, 8.0f},    {1e30f, -1e30f, 3.5f, -10.0f},
    {1.0f, 127.5f, -126.5f, 200.0f},    {0.75f, 2.7f, -1.5f, 10.0f}, {3e9f, 5e9f, 2147483648.0f, 4294967040.0f},
    {1e-3f, 1e-40f, -1e-40f, 6.0f},
};
const std::vector<Vec4> kEdgeInputs1 = {
    {2.0f, 0.0f, -1.0f, 0.5f},   {3.0f, 1.0f, 0.0f, -2.0f},     {-0.5f, 129.0f, NAN, 1.5f},
    {0.0f, -200.0f, 2.0f, 3.0f}, {10.0f, 0.25f, 4.0f, -130.0f}, {1.0f, INFINITY, -INFINITY, 1.0f},
    {-3.0f, 7.0f, 0.0f, 2.5f},
};
const std::vector<Vec4> kEdgeWords = {
    Words(0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00010000),
    Words(0xFFFF0000, 2, 0x80000001, 16777217),
    Words(0, 1, 0xDEADBEEF, 0x12345678),
    Words(0xFFFFFFFF, 0xFFFFFFFF, 0x00010000, 0xFFFF0000),
    Words(3, 0x7FFFFFFF, 0x80000000, 0x01000001),
    Words(5, 6, 7, 8),
    Words(0x40000000, 0xC0000000, 9, 10),
};

// Each function of the series and of the integer conversions and high products, lane by lane at its edges, with the
// optimizer on and off, in the float mode, and without SSE2.
TEST(CodeRoad, SeriesAndConversionsGiveTheInterpretersValuesAtTheirEdges) {
  const std::string_view kScalar[] = {"exp", "exp_e", "log", "log(1)", "log(2)", "log_e", "log_e(1)"};
  const std::string_view kComponents[] = {"exp_vec", "log_vec", "log_vec(2)", "reduce_pi",
                                          "rnd",     "rsq_vec", "utof",       "ftou"};
  std::vector<std::string> bodies;
  const auto scalar = [&](std::string_view f, std::string_view input) {
    std::string body;
    for (char c : std::string_view("xyzw"))
      body += std::string(f) + " r0." + c + ", " + std::string(input) + "." + c + "; ";
    bodies.push_back(body);
  };
  for (std::string_view f : kScalar) scalar(f, "v0");
  for (std::string_view f : {"sin", "cos", "tan"}) scalar(f, "v1");
  for (std::string_view f : kComponents) bodies.push_back(std::string(f) + " r0, v0");
  for (std::string_view f : {"sin_vec", "cos_vec", "reduce_pi"}) bodies.push_back(std::string(f) + " r0, v1");
  for (char c : std::string_view("xyzw")) {
    const std::string place(1, c);
    bodies.push_back("exp_part r0, v0." + place);
    bodies.push_back("log_part r0, v0." + place);
    bodies.push_back("sincos r0.xy, v1." + place);
    bodies.push_back("pow r0, v0." + place + ", v1." + place);
  }
  bodies.push_back("lit r0, v0");
  bodies.push_back("lit r0, v1.xzyw");
  bodies.push_back("mov r1, v1; mov r1.w, v0.y; lit r0, r1");
  bodies.push_back("sincos_series r0.xy, v0.x, v0, v1");
  bodies.push_back("ftou r1, v0; utof r0, r1");
  bodies.push_back("imul_hi r0, v2, v3");
  bodies.push_back("umul_hi r0, v2, v3");
  bodies.push_back("umul_hi r0, v2, v2.yxwz");
  bodies.push_back("imul_hi r0, v3.wzyx, v2");
  bodies.push_back("utof r0, v2");
  const std::vector<Vec4> words1(kEdgeWords.rbegin(), kEdgeWords.rend());
  const uint32_t vertices = static_cast<uint32_t>(kEdgeInputs0.size());
  for (const std::string& body : bodies) {
    const il::Program program = AssembleIl("vertex; dclv v0; dclv v1; dclv v2; dclv v3; " + body + "; mov pos, r0");
    const SeriesBound bound = BoundOf(body);
    // The float mode flushes denormals and gives NaN where the float rules ask; both roads run it.
    constexpr uint32_t kFloatMode = jit::kCompileDenormalsAsZero;
    const std::pair<uint32_t, Road> kRoads[] = {{0, Road::GeneratedCode},
                                                {jit::x86::kProgramNoOptimizer, Road::GeneratedCode},
                                                {kFloatMode, Road::GeneratedCode},
                                                {0, Road::SseOnlyCode},
                                                {kFloatMode, Road::SseOnlyCode}};
    for (const auto& [flags, road] : kRoads) {
      JitProgramRun interpreted(program, {}, flags & kFloatMode);
      JitProgramRun code(program, {}, flags, road);
      for (JitProgramRun* run : {&interpreted, &code}) {
        run->setInput(0, kEdgeInputs0);
        run->setInput(1, kEdgeInputs1);
        run->setInput(2, kEdgeWords);
        run->setInput(3, words1);
      }
      ASSERT_EQ(interpreted.run(vertices), jit::JitResult::Ok) << body;
      ASSERT_EQ(code.run(vertices), jit::JitResult::Ok) << body;
      EXPECT_GE(code.stage().codeOffset, 0) << body << " stays on the interpreter";
      for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
        const Vec4 want = interpreted.output(kPosition, vertex), got = code.output(kPosition, vertex);
        const bool exact = bound.relative == 0 && bound.absolute == 0;
        EXPECT_TRUE(exact ? SameBits(got, want) : NearVector(got, want, bound))
            << body << " vertex " << vertex << ": " << Text(got) << " (" << Bits(got) << "), the interpreter gives "
            << Text(want) << " (" << Bits(want) << ")";
      }
    }
  }
}

}  // namespace
}  // namespace vek::test

namespace vek::test {
namespace {

using namespace jit::x86;

/// Registers that the routines' convention keeps, as the harness found them after a call.
struct KeptRegisters {
  std::array<uint64_t, 8> general;              // rbx, rbp, rsi, rdi, r12-r15
  std::array<std::array<uint32_t, 4>, 10> xmm;  // xmm6-xmm15
};
struct StageArguments {
  std::byte* image;
  uint64_t vertexCount;
  void* record;
};
using Harness = void (*)(jit::JitStageRoutine routine, const StageArguments* arguments, KeptRegisters* state);

constexpr uint64_t Pattern(unsigned i) { return (uint64_t{0xA5A50000u + i} << 32) | (0x1111111u * (i + 1)); }

/// Loads known values into every register that a routine must keep, calls it, and stores what they hold after.
std::vector<uint8_t> BuildHarness() {
  jit::JitCallbacks callbacks{.allocate = JitHeap::Allocate, .free = JitHeap::Free};
  JitEmitter e;
  EXPECT_EQ(JitInitEmitter(e, kFeatureSse | kFeatureSse2 | kFeature64Bit, callbacks, 0, nullptr), jit::JitResult::Ok);
  EXPECT_EQ(JitBeginEmit(e, 64, e.mainList, {}, nullptr), jit::JitResult::Ok);
  const Gpr kept[] = {ebx, ebp, esi, edi, Gpr{12}, Gpr{13}, Gpr{14}, Gpr{15}};
  for (const Gpr r : {ebx, ebp, Gpr{12}, Gpr{13}, Gpr{14}, Gpr{15}, edx}) JitEmitDst(e, Op::Push, Ptr(r));
  JitEmit(e, Op::MovLoad, Ptr(eax), Ptr(edi));
  JitEmit(e, Op::MovLoad, Ptr(Gpr{10}), Ptr(esi));
  for (unsigned i = 0; i < 10; ++i)
    JitEmit(e, Op::Movdqu, Xmm{static_cast<uint8_t>(6 + i)}, At(edx, static_cast<int32_t>(64 + 16 * i)));
  JitEmit(e, Op::MovLoad, Ptr(ecx), At(Gpr{10}, 0).pointerSized());
  JitEmit(e, Op::MovLoad, edx, At(Gpr{10}, 8));
  JitEmit(e, Op::MovLoad, Ptr(Gpr{8}), At(Gpr{10}, 16).pointerSized());
  for (unsigned i = 0; i < 8; ++i)
    JitEmitDstImm(e, Op::MovRegImm, Ptr(kept[i]), static_cast<uint32_t>(Pattern(i)),
                  static_cast<uint32_t>(Pattern(i) >> 32));
  JitEmitDstImm(e, Op::SubImm, Ptr(esp), 32);
  JitEmitDst(e, Op::CallIndirect, Ptr(eax));
  JitEmitDstImm(e, Op::AddImm, Ptr(esp), 32);
  JitEmit(e, Op::MovLoad, Ptr(eax), At(esp).pointerSized());
  for (unsigned i = 0; i < 8; ++i) JitEmit(e, Op::MovLoad, At(eax, static_cast<int32_t>(8 * i)), Ptr(kept[i]));
  for (unsigned i = 0; i < 10; ++i)
    JitEmit(e, Op::Movdqu, At(eax, static_cast<int32_t>(64 + 16 * i)), Xmm{static_cast<uint8_t>(6 + i)});
  for (const Gpr r : {edx, Gpr{15}, Gpr{14}, Gpr{13}, Gpr{12}, ebp, ebx}) JitEmitDst(e, Op::Pop, Ptr(r));
  JitEmit(e, Op::Ret, kNoOperand);
  jit::JitBuffer code;
  EXPECT_EQ(jit::JitBufferInit(code, false, callbacks), jit::JitResult::Ok);
  const uint32_t size = JitAssemble(code, e, e.mainList);
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(code.data),
                             reinterpret_cast<const uint8_t*>(code.data) + size);
  jit::JitBufferRelease(code);
  JitDestroyEmitter(e);
  return bytes;
}

/// Runnable copies of the harness's bytes.
class HarnessCode {
 public:
  explicit HarnessCode(const std::vector<uint8_t>& bytes) : bytes_(bytes.size()) {
    pages_ = static_cast<std::byte*>(jit::JitAllocExecCallback(bytes.size()));
    if (!pages_) return;
    std::memcpy(pages_, bytes.data(), bytes.size());
    jit::JitProtectExecCallback(pages_, bytes.size(), true);
  }
  ~HarnessCode() {
    if (pages_) jit::JitFreeExecCallback(pages_, bytes_);
  }
  Harness entry() const { return reinterpret_cast<Harness>(pages_); }

 private:
  std::byte* pages_ = nullptr;
  size_t bytes_;
};

// A stage routine, called with patterns in every register that its caller keeps and with the caller's rounding set
// toward zero, leaves them all as they were and computes what the run computed, with and without SSE2.
class StageRoutines : public ::testing::TestWithParam<Road> {};

TEST_P(StageRoutines, KeepWhatTheirCallerKeeps) {
  if (GetParam() == Road::TwoLaneCode && !HasPackedFloats())
    GTEST_SKIP() << "this processor has no packed-float instructions";
  const HarnessCode harness(BuildHarness());
  ASSERT_NE(harness.entry(), nullptr);
  const GeneratedIl generated =
      GenerateIl(5, {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false});
  JitProgramRun run(generated.program, generated.constants, 0, GetParam());
  for (const il::Register& input : generated.inputs) {
    std::vector<Vec4> values;
    for (uint32_t vertex = 0; vertex < 8; ++vertex) values.push_back(GeneratedInput(vertex * 7 + input.number));
    run.setInput(static_cast<unsigned>(input.number), values);
  }
  ASSERT_EQ(run.run(8), jit::JitResult::Ok);
  ASSERT_GE(run.stage().codeOffset, 0);
  std::vector<Vec4> first;
  for (uint32_t vertex = 0; vertex < 8; ++vertex)
    for (const il::Register& output : generated.outputs) first.push_back(run.output(output, vertex));
  // Back to where the run started, for a second run of the same vertices through the harness.
  jit::JitState& state = run.context().state;
  jit::JitRunRecord& record = *state.runRecord[0];
  for (uint32_t s = 0; s < jit::kStreamSlots; ++s) {
    if (record.inputs[s]) record.inputs[s] -= 8 / state.codeLanes * size_t{record.inputGroupBytes[s]};
    if (record.outputs[s]) record.outputs[s] -= 8 * size_t{record.outputStride[s]};
  }
  record.vertexFlags -= 8;
  record.laneVertexNumbers = {0, 1, 2, 3};
  const StageArguments arguments{state.registerImage[0], 8, &record};
  KeptRegisters kept{};
  for (unsigned i = 0; i < 10; ++i) kept.xmm[i] = {0x3F800000u + i, 0xDEAD0000u + i, i, ~i};
  const auto xmm = kept.xmm;
  constexpr uint32_t kExceptionFlags = 0x3F, kTowardZero = 0x6000;
  const uint32_t caller = _mm_getcsr();
  _mm_setcsr((caller & ~kExceptionFlags) | kTowardZero);
  harness.entry()(reinterpret_cast<jit::JitStageRoutine>(state.codeHeap.address(run.stage().codeOffset)), &arguments,
                  &kept);
  const uint32_t after = _mm_getcsr();
  _mm_setcsr(caller);
  EXPECT_EQ(after & ~kExceptionFlags, (caller & ~kExceptionFlags) | kTowardZero);
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(kept.general[i], Pattern(i)) << "register " << i;
  EXPECT_EQ(kept.xmm, xmm);
  size_t at = 0;
  for (uint32_t vertex = 0; vertex < 8; ++vertex)
    for (const il::Register& output : generated.outputs)
      EXPECT_TRUE(SameVector(run.output(output, vertex), first[at++])) << "vertex " << vertex;
}

INSTANTIATE_TEST_SUITE_P(CodeRoad, StageRoutines, ::testing::Values(Road::GeneratedCode, Road::SseOnlyCode),
                         [](const auto& info) { return info.param == Road::SseOnlyCode ? "SseOnly" : "Sse2"; });
// Two-lane code saves no XMM register and touches none, nor MXCSR.
INSTANTIATE_TEST_SUITE_P(TwoLaneContexts, StageRoutines, ::testing::Values(Road::TwoLaneCode),
                         [](const auto&) { return "TwoLane"; });

}  // namespace
}  // namespace vek::test

namespace vek::test {
namespace {

/// Whether the x87 stack works after a routine that used MMX registers: without EMMS every push overflows.
[[gnu::noinline]] bool X87Works() {
  volatile long double a = 1.5L, b = 3.0L;
  volatile long double product = a * b;
  return product == 4.5L;
}

// Without SSE2 the routines convert through MMX registers, and leave the x87 state as they found it.
void CheckTheX87StackIsLeftEmpty(Road road) {
  const il::Program program = AssembleIl("vertex; dclv v0; flr r0, v0; ftoi r1, v0; itof r1, r1; add pos, r0, r1");
  JitProgramRun interpreted(program);
  JitProgramRun code(program, {}, 0, road);
  const std::vector<Vec4> inputs = {{1.5f, -2.5f, 3.25f, 7.0f}, {-0.5f, 9.75f, 1e9f, -3.0f}};
  for (JitProgramRun* run : {&interpreted, &code}) {
    run->setInput(0, inputs);
    ASSERT_EQ(run->run(2), jit::JitResult::Ok);
  }
  ASSERT_GE(code.stage().codeOffset, 0);
  EXPECT_TRUE(X87Works());
  for (uint32_t vertex = 0; vertex < 2; ++vertex)
    EXPECT_TRUE(SameBits(code.output(kPosition, vertex), interpreted.output(kPosition, vertex))) << vertex;
}

// The roundings and conversions at their edges through two-lane code: halves of both signs to either side, the
// largest values below 2^24 with a fraction, values past 2^31, infinities, NaNs and zeros of both signs.
TEST(TwoLaneContexts, RoundingsAndConversionsGiveTheInterpretersValuesAtTheirEdges) {
  if (!HasPackedFloats()) GTEST_SKIP() << "this processor has no packed-float instructions";
  const std::vector<Vec4> inputs = {
      {0.5f, 1.5f, 2.5f, -0.5f},
      {-1.5f, -2.5f, 3.5f, 0.49999997f},
      {1e9f, -1e9f, 3e9f, -3e9f},
      {NAN, INFINITY, -INFINITY, 0.75f},
      {4194304.5f, -4194305.5f, 0.0f, -0.0f},
      {2147483520.0f, -2147483648.0f, 2147483648.0f, -0.25f},
      {6.5f, -7.5f, 1.25f, -1.75f},
  };
  const auto vertices = static_cast<uint32_t>(inputs.size());
  for (const char* body :
       {"flr r0, v0", "ceil r0, v0", "trunc r0, v0", "round_nearest r0, v0", "frc r0, v0", "rnd r0, v0",
        "ftoi r1, v0; itof r0, r1", "ftou r1, v0; utof r0, r1", "mova a0, v0; mov r0, c[a0.x+1]"}) {
    const il::Program program = AssembleIl(std::string("vertex; dclv v0; ") + body + "; mov pos, r0");
    JitProgramRun interpreted(program), code(program, {}, 0, Road::TwoLaneCode);
    for (JitProgramRun* run : {&interpreted, &code}) {
      run->setInput(0, inputs);
      ASSERT_EQ(run->run(vertices), jit::JitResult::Ok) << body;
    }
    EXPECT_TRUE(code.compiled()) << body << " stays on the interpreter";
    for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
      const Vec4 want = interpreted.output(kPosition, vertex), got = code.output(kPosition, vertex);
      EXPECT_TRUE(SameBits(got, want)) << body << " vertex " << vertex << ": " << Bits(got)
                                       << ", the interpreter gives " << Bits(want);
    }
  }
}

/// The remainder is exact, as the interpreter's: whole quotients far beyond 2^24, quotients that round up to a whole
/// number, signs, zeros, infinities and NaNs on either side, and (where the code keeps denormals) denormal divisors.
void CheckTheRemainderAtItsEdges(Road road, bool denormals) {
  std::vector<Vec4> dividends = {
      {5.5f, -5.5f, 1e10f, 7.0f},           {INFINITY, NAN, 3.0f, -0.0f}, {0.1f, 1.0f, 100.0f, -7.25f},
      {-0x1p127f, 16777215.0f, 0.3f, 1.0f}, {3e38f, -1e-30f, 0.0f, 2.0f},
  };
  std::vector<Vec4> divisors = {
      {2.0f, 2.0f, 3.0f, 0.0f},     {2.0f, 2.0f, INFINITY, 5.0f},       {0.01f, NAN, -0.7f, -2.0f},
      {3.3f, 0.1f, 0.1f, 0x1p-20f}, {1e-30f, 3e-31f, -0.0f, -INFINITY},
  };
  if (denormals) {
    dividends.push_back({1e-40f, 3e38f, 1.5f, 1e-38f});
    divisors.push_back({3e-42f, 1e-45f, 1e-42f, 3e-39f});
  }
  const il::Program program = AssembleIl("vertex; dclv v0; dclv v1; mod r0, v0, v1; mov pos, r0");
  JitProgramRun interpreted(program), code(program, {}, 0, road);
  const auto vertices = static_cast<uint32_t>(dividends.size());
  for (JitProgramRun* run : {&interpreted, &code}) {
    run->setInput(0, dividends);
    run->setInput(1, divisors);
    ASSERT_EQ(run->run(vertices), jit::JitResult::Ok);
  }
  EXPECT_TRUE(code.compiled()) << "mod stays on the interpreter";
  for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
    const Vec4 want = interpreted.output(kPosition, vertex), got = code.output(kPosition, vertex);
    EXPECT_TRUE(SameBits(got, want)) << "vertex " << vertex << ": " << Bits(got) << ", the interpreter gives "
                                     << Bits(want);
  }
}

TEST(CodeRoad, TheRemainderIsExactAtItsEdges) {
  for (const Road road : {Road::GeneratedCode, Road::SseOnlyCode}) CheckTheRemainderAtItsEdges(road, true);
}

// The packed-float instructions read denormals as zeros, as every two-lane operation does.
TEST(TwoLaneContexts, TheRemainderIsExactAtItsEdges) {
  if (!HasPackedFloats()) GTEST_SKIP() << "this processor has no packed-float instructions";
  CheckTheRemainderAtItsEdges(Road::TwoLaneCode, false);
}

TEST(CodeRoad, ARoutineWithoutSse2LeavesTheX87StackEmpty) { CheckTheX87StackIsLeftEmpty(Road::SseOnlyCode); }

TEST(TwoLaneContexts, ARoutineLeavesTheX87StackEmpty) {
  if (!HasPackedFloats()) GTEST_SKIP() << "this processor has no packed-float instructions";
  CheckTheX87StackIsLeftEmpty(Road::TwoLaneCode);
}

// The first component written must not move the index through which the later ones read.
TEST(CodeRoad, AReadThroughItsDestinationsIndexSeesTheIndexBeforeTheWrite) {
  const il::Program program = AssembleIl(
      "vertex; dclv v0; dclitemp x0[3]; mov x0[0], c0; mov x0[1], c1; mov x0[2], c2; ftoi r1, c3.zzzz;"
      "mov r1, x0[r1.x+0]; mov pos, r1");
  const std::vector<Vec4> constants = {{1, 2, 3, 4}, {-1, -2, -3, -4}, {5, 6, 7, 8}, {0, 1, 2, 3}};
  JitProgramRun code(program, constants, 0, Road::GeneratedCode);
  code.setInput(0, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
  ASSERT_EQ(code.run(4), jit::JitResult::Ok);
  EXPECT_GE(code.stage().codeOffset, 0);
  EXPECT_EQ(code.output(kPosition, 1), (Vec4{5, 6, 7, 8})) << Text(code.output(kPosition, 1));
}

// The offsets formed from an index are kept for later reads through it, until the index is written.
TEST(CodeRoad, AReadThroughARewrittenIndexSeesTheNewIndex) {
  const std::vector<Vec4> constants = {{1, 2, 3, 4}, {-1, -2, -3, -4}, {5, 6, 7, 8}, {0, 1, 2, 3}};
  for (const char* rewrite : {"ftoi r1.x___, c3.zzzz", "ftoi r1, c3.zzzz", "mov r4, r1; iadd r1.x___, r4.x, r4.x"}) {
    const il::Program program = AssembleIl(
        std::string("vertex; dclv v0; dclitemp x0[3]; mov x0[0], c0; mov x0[1], c1; mov x0[2], c2; ftoi r1, c3.yyyy;"
                    "mov r2, x0[r1.x+0]; mov r0, r2; ") +
        rewrite + "; mov r3, x0[r1.x+0]; add r0, r0, r3; mov pos, r0");
    JitProgramRun code(program, constants, 0, Road::GeneratedCode);
    code.setInput(0, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
    ASSERT_EQ(code.run(4), jit::JitResult::Ok);
    EXPECT_TRUE(code.compiled()) << rewrite;
    EXPECT_EQ(code.output(kPosition, 2), (Vec4{4, 4, 4, 4})) << rewrite << ": " << Text(code.output(kPosition, 2));
  }
}

}  // namespace
}  // namespace vek::test
