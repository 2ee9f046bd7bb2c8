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
#include "jit/x86/emitter.h"
#include "jit/x86/optimizer.h"
#include "platform/processor.h"
#include "support/il_cases.h"
#include "support/il_generator.h"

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

/// Runs a generated program on both roads over `vertices` vertices; the answer tells whether the code road took it.
bool CompareRoads(const GeneratedIl& generated, uint32_t seed, uint32_t vertices, uint32_t flags = 0) {
  JitProgramRun interpreted(generated.program, generated.constants);
  JitProgramRun compiled(generated.program, generated.constants, flags, Road::GeneratedCode);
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
  return compiled.stage().codeOffset >= 0;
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
  /// Compile flags of the code road's context.
  uint32_t flags = 0;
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
     jit::x86::kProgramNoOptimizer},
    // Split stages are each the whole program until the analysis splits them.
    {"straight-line, stages split",
     {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false, .relativeAddressing = false},
     1000,
     kSplitStages},
    {"relative reads", {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false}, 100},
    // Divergent ifs, loops with breaks and continues, subroutines and returns.
    {"flow", {.stage = il::Stage::Vertex, .integers = false, .relativeAddressing = false}, 1000},
    {"flow with relative reads", {.stage = il::Stage::Vertex, .integers = false}, 1000},
    {"integers", {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .relativeAddressing = false}, 1000},
    {"everything", {.stage = il::Stage::Vertex}, 1000},
};

class GeneratedPrograms : public ::testing::TestWithParam<ProgramFamily> {};

TEST_P(GeneratedPrograms, GiveTheInterpretersOutputs) {
  const ProgramFamily& family = GetParam();
  uint32_t compiled = 0;
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, family.options);
    // 9 vertices: two whole groups and a last one of a single vertex.
    compiled += CompareRoads(generated, seed, 9, family.flags);
  }
  EXPECT_GE(compiled, family.compiledAtLeast) << family.name;
  std::printf("%s: %u of 1000 programs ran as generated code\n", family.name, compiled);
}

INSTANTIATE_TEST_SUITE_P(CodeRoad, GeneratedPrograms, ::testing::ValuesIn(kFamilies), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

TEST(CodeRoad, EveryIlCaseGivesTheInterpretersValueInEveryLane) {
  std::vector<Vec4> constants(kIlCaseConstants.begin(), kIlCaseConstants.end());
  uint32_t compiled = 0;
  for (const IlCase& ilCase : IlCases()) {
    const il::Program program = IlCaseProgram(ilCase, il::Stage::Vertex);
    JitProgramRun interpreted(program, constants);
    JitProgramRun code(program, constants, 0, Road::GeneratedCode);
    ASSERT_EQ(interpreted.run(6), jit::JitResult::Ok) << ilCase;
    ASSERT_EQ(code.run(6), jit::JitResult::Ok) << ilCase;
    compiled += code.stage().codeOffset >= 0;
    for (uint32_t vertex = 0; vertex < 6; ++vertex) {
      const Vec4 want = interpreted.output(kPosition, vertex), got = code.output(kPosition, vertex);
      EXPECT_TRUE(SameVector(want, got)) << ilCase << " vertex " << vertex << ": " << Text(got)
                                         << ", the interpreter gives " << Text(want);
    }
  }
  EXPECT_GT(compiled, 0u);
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
// toward zero, leaves them all as they were and computes what the run computed.
TEST(CodeRoad, AStageRoutineKeepsWhatItsCallerKeeps) {
  const HarnessCode harness(BuildHarness());
  ASSERT_NE(harness.entry(), nullptr);
  const GeneratedIl generated =
      GenerateIl(5, {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false});
  JitProgramRun run(generated.program, generated.constants, 0, Road::GeneratedCode);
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
    if (record.inputs[s]) record.inputs[s] -= 2 * size_t{record.inputGroupBytes[s]};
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
  harness.entry()(reinterpret_cast<jit::JitStageRoutine>(state.codeBuffer.data + run.stage().codeOffset), &arguments,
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

}  // namespace
}  // namespace vek::test
