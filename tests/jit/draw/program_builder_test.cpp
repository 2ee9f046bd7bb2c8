#include "jit/draw/program_builder.h"

#include <gtest/gtest.h>

#include <numeric>

#include "device/device_fixture.h"
#include "device/hw_context.h"
#include "il/codec.h"
#include "il/disassemble.h"
#include "jit/draw/jit_object_store.h"
#include "jit/draw/program_manager.h"
#include "jit/draw/soft_vap_context.h"
#include "jit/jit_context.h"
#include "jit/jit_fixture.h"
#include "jit/stage_image.h"
#include "support/il_generator.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

using jit::SoftVapProgramBuilder;

uint32_t Sum(const std::array<uint32_t, jit::kStageCount>& counts) {
  return std::accumulate(counts.begin(), counts.end(), 0u);
}

// The variants that a binary carries run in a context that builds none of them, on either road, with the program's
// own outputs: the 64-bit set's routines where the context generates code, the interpreter otherwise.
TEST(SoftVapProgramBuilder, ImportedVariantsGiveTheProgramsOutputsWithoutBeingBuiltAgain) {
  constexpr uint32_t kVertices = 7;
  SoftVapProgramBuilder builder;
  ASSERT_NE(builder.context(SoftVapProgramBuilder::k32BitCode), nullptr);
  ASSERT_NE(builder.context(SoftVapProgramBuilder::k64BitCode), nullptr);
  const SeedRange seeds(60, 1);
  uint32_t ranImportedCode = 0;
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, {.stage = il::Stage::Vertex});
    const il::Tokens tokens = il::Encode(generated.program);
    const std::optional<shader::SoftwareVertexDescription> variants = builder.compile(tokens);
    ASSERT_TRUE(variants) << seed;
    const auto& [code32, code64] = variants->sets;
    ASSERT_FALSE(code64.empty()) << seed;
    ASSERT_EQ(code32.size(), code64.size()) << seed;
    for (size_t g = 0; g < code64.size(); ++g) EXPECT_EQ(code32[g].head, code64[g].head) << seed;

    for (const Road road : {Road::Interpreter, Road::GeneratedCode}) {
      JitProgramRun run(generated.program, generated.constants, 0, road, &code64);
      const jit::JitTranslationCounters& counters = run.context().translation.counters;
      EXPECT_EQ(Sum(counters.misses), 0u) << seed;
      EXPECT_GT(Sum(counters.hits), 0u) << seed;
      // The builder's routines are the ones that run, where it made one.
      if (road == Road::GeneratedCode) ranImportedCode += run.compiled();
      SetGeneratedInputs(run, generated, seed, kVertices);
      ASSERT_EQ(run.run(kVertices), jit::JitResult::Ok) << seed;
      ASSERT_TRUE(NearlyTheGeneratedReference(run, generated, seed, kVertices))
          << "seed " << seed << " road " << static_cast<int>(road) << "\n"
          << il::Disassemble(generated.program);
    }
  }
  EXPECT_GT(ranImportedCode, (seeds.end - seeds.first) / 2);
}

// A 32-bit routine never runs here: its stage is imported for the interpreter. An image cut short, or one of another
// layout, is not imported at all, and the variant is built as usual.
TEST(SoftVapProgramBuilder, RoutinesRunOnlyInTheirOwnModeAndDamagedImagesAreLeftOut) {
  SoftVapProgramBuilder builder;
  const il::Program program = AssembleIl("vertex; dclv v0; dclv v1; mul r0, v0, v1; mov pos0, r0; mov pricolor0, v1");
  const il::Tokens tokens = il::Encode(program);
  const std::optional<shader::SoftwareVertexDescription> variants = builder.compile(tokens);
  ASSERT_TRUE(variants);
  JitProgramRun from32(program, {}, 0, Road::GeneratedCode, &variants->sets[SoftVapProgramBuilder::k32BitCode]);
  EXPECT_EQ(Sum(from32.context().translation.counters.misses), 0u);
  EXPECT_LT(from32.stage().codeOffset, 0);

  jit::PrecompiledSet damaged = variants->sets[SoftVapProgramBuilder::k64BitCode];
  damaged[0].body.pop_back();
  damaged[1].body[4] = std::byte{0xFF};  // a record size
  JitProgramRun rebuilt(program, {}, 0, Road::GeneratedCode, &damaged);
  EXPECT_GT(Sum(rebuilt.context().translation.counters.misses), 0u);
  EXPECT_GE(rebuilt.stage().codeOffset, 0);
}

/// A device whose contexts take the software vertex path, with or without precompiled objects.
class PrecompiledPrograms : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kernel.selectAdapter("yolt"));
    device::SetSoftwareVertexPathFactory(jit::CreateSoftVapPathForContext);
  }
  void TearDown() override {
    device::SetSoftwareVertexPathFactory(nullptr);
    EXPECT_EQ(kernel.counter("liveAllocations"), 0u);
  }

  kernel::KernelDriver& kernel = kernel::KernelDriver::Instance();
};

// With precompiled objects a context draws a program from the binary's 64-bit variants, building no stage of its
// own; the stages go with the program. Without them it builds the program's stages itself.
TEST_F(PrecompiledPrograms, AnOfflineContextTakesTheBinarysVariantsAndBuildsNone) {
  SoftVapProgramBuilder builder;
  shader::ShaderContents contents;
  contents.il =
      il::Encode(AssembleIl("vertex; dclv v0; dclv v3; dp4 r0.x, v0, c0; mov r0.yzw, v0; mov pos0, r0;"
                            " mul pricolor0, v3, c1"));
  contents.softwareVertex = *builder.compile(contents.il);
  device::VertexInputTables inputs;
  inputs.sourceOfSlot[3] = 1;
  for (const bool offline : {true, false}) {
    const auto device = device::CreateDevice(nullptr, {.softVap = true, .svpOfflineCompile = offline}, {});
    const auto context = device::CreateHwContext(*device, nullptr);
    auto* path = static_cast<jit::SoftVapContext*>(context->softVapPipeline());
    ASSERT_NE(path, nullptr);
    const jit::JitTranslationCounters& counters = path->jit()->translation.counters;
    auto program = path->buildProgram(contents, inputs);
    ASSERT_TRUE(program);
    EXPECT_EQ(Sum(counters.misses) == 0, offline);
    EXPECT_EQ(Sum(counters.hits) > 0, offline);
    const auto& built = static_cast<const jit::SoftVapProgram&>(*program);
    EXPECT_EQ(built.inputMask(), 0b1001u);
    EXPECT_EQ(built.layout().entries.size(), 2u);
    program.reset();
    EXPECT_TRUE(path->programOwner().store->blobs.empty()) << offline;
  }
}

}  // namespace
}  // namespace vek::test
