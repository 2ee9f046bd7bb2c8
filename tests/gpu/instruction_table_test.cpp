#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gpu/vorn/pixel/pixel_core.h"
#include "gpu/vorn/vertex/vertex_math.h"
#include "gpu/vorn/vertex/vertex_program.h"
#include "gpu/yolt/shader/alu_kernels.h"
#include "gpu/yolt/shader/shader_program.h"
#include "hw/chip/isa/yolt_instructions.h"
#include "hw/chip/vorn/vorn_instructions.h"

// The chip's instruction tables say what each machine operation is; the GPU model keeps its own list of what it runs
// and its own arithmetic. These tests hold the two together.
namespace vek::test {
namespace {

using namespace yolt;

/// The operations of stages and memories that the model does not have: the geometry stage's emits and cuts, and the
/// rings, stream-out buffers and global memory that only those stages and compute programs write. The model refuses
/// a program that uses one of them.
const std::set<std::string> kYoltFlowTheModelLacks = {
    "EMIT", "EMIT_CUT", "CUT", "STREAM0", "STREAM1", "STREAM2", "STREAM3", "REDUCTION", "RING", "SCATTER",
};

gpu::AluEffect EffectOf(const AluOpInfo& info) {
  if (info.has(OpFlag::Kills)) return gpu::AluEffect::Kill;
  if (info.has(OpFlag::SetsPredicate)) return gpu::AluEffect::Predicate;
  if (info.has(OpFlag::LoadsAddress)) return gpu::AluEffect::Address;
  return gpu::AluEffect::None;
}

TEST(YoltInstructionTable, TheModelRunsEveryAluOperationWithTheEffectTheTableGivesIt) {
  for (const AluOpInfo& info : AllOps<AluOp>()) {
    for (AluLayout layout : {AluLayout::Wide, AluLayout::Narrow}) {
      const auto behavior = gpu::BehaviorOf(info.op, layout);
      ASSERT_TRUE(behavior) << info.name;
      EXPECT_EQ(behavior->effect, EffectOf(info)) << info.name;
    }
  }
}

TEST(YoltInstructionTable, TheModelRunsEveryFetchAndFlowOperationButThoseOfStagesItLacks) {
  for (const auto& info : AllOps<FetchOp>()) EXPECT_TRUE(gpu::RunsFetchOp(info.op)) << info.name;
  for (const auto& info : AllOps<AluClauseOp>()) EXPECT_TRUE(gpu::RunsAluClauseOp(info.op)) << info.name;
  std::set<std::string> lacking;
  for (const auto& info : AllOps<FlowOp>()) {
    if (!gpu::RunsFlowOp(info.op)) lacking.insert(info.name);
  }
  EXPECT_EQ(lacking, kYoltFlowTheModelLacks);
}

TEST(YoltInstructionTable, EveryRowHasACodeOfItsOwnAndAWordOfItsKind) {
  for (const auto& info : AllOps<AluOp>()) {
    EXPECT_EQ(Lookup(info.op), &info) << info.name;
    EXPECT_EQ(info.word == WordForm::ThreeSource, HasThreeSources(info.op)) << info.name;
    EXPECT_LE(info.sourceCount, info.word == WordForm::ThreeSource ? 3 : 2) << info.name;
  }
  for (const auto& info : AllOps<FlowOp>()) {
    EXPECT_EQ(Lookup(info.op), &info) << info.name;
    EXPECT_TRUE(info.word == WordForm::Control || info.word == WordForm::Export || info.word == WordForm::Transfer);
  }
  for (const auto& info : AllOps<FetchOp>()) {
    EXPECT_EQ(Lookup(info.op), &info) << info.name;
    EXPECT_TRUE(info.word >= WordForm::VertexFetch) << info.name;
  }
  EXPECT_EQ(Lookup(static_cast<AluOp>(127)), nullptr);
  EXPECT_EQ(Lookup(static_cast<FlowOp>(3)), nullptr);
}

TEST(VornInstructionTable, TheVertexModelRunsEveryOperationAsTheTableDescribesIt) {
  using vorn::OpFlag;
  for (const auto& info : vorn::AllOps<vorn::vertex::VectorOp>()) {
    EXPECT_TRUE(gpu::vorn::RunsVectorOp(info.op)) << info.name;
    EXPECT_EQ(gpu::vorn::IsPredicatePush(info.op), info.has(OpFlag::SetsPredicate)) << info.name;
    EXPECT_EQ(vorn::Lookup(info.op), &info) << info.name;
  }
  for (const auto& info : vorn::AllOps<vorn::vertex::MathOp>()) {
    EXPECT_TRUE(gpu::vorn::RunsMathOp(info.op)) << info.name;
    EXPECT_EQ(gpu::vorn::IsPredicateSet(info.op), info.has(OpFlag::SetsPredicate)) << info.name;
    EXPECT_EQ(gpu::vorn::GivesVector(info.op), info.has(OpFlag::GivesVector)) << info.name;
    EXPECT_EQ(vorn::Lookup(info.op), &info) << info.name;
  }
}

/// The older classes' pixel unit lacks what the table marks as the unified class's own.
template <class Op, class Runs>
void ExpectRunsByClass(Runs runs) {
  for (const auto& info : vorn::AllOps<Op>()) {
    EXPECT_TRUE(runs(info.op, true)) << info.name;
    EXPECT_EQ(runs(info.op, false), !info.has(vorn::OpFlag::UnifiedOnly)) << info.name;
    EXPECT_EQ(vorn::Lookup(info.op), &info) << info.name;
  }
}

TEST(VornInstructionTable, ThePixelModelRunsEveryOperationOnTheClassesThatHaveIt) {
  ExpectRunsByClass<vorn::pixel::RgbOp>(gpu::vorn::RunsRgbOp);
  ExpectRunsByClass<vorn::pixel::AlphaOp>(gpu::vorn::RunsAlphaOp);
  ExpectRunsByClass<vorn::pixel::TextureOpcode>(gpu::vorn::RunsTextureOp);
  // The pre-subtracts and the flow operations fill their fields, and the model's switches over them have no default:
  // the build stops on a row that the model lacks.
  for (const auto& info : vorn::AllOps<vorn::pixel::RgbOp>())
    EXPECT_EQ(gpu::vorn::MakesDotProduct(info.op), info.has(vorn::OpFlag::Dot)) << info.name;
  // Every code of the four-bit fields that the table lacks is one that the model refuses.
  for (uint8_t code = 0; code < 16; ++code) {
    const auto rgb = static_cast<vorn::pixel::RgbOp>(code);
    const auto alpha = static_cast<vorn::pixel::AlphaOp>(code);
    EXPECT_EQ(gpu::vorn::RunsRgbOp(rgb, true), vorn::Lookup(rgb) != nullptr) << int{code};
    EXPECT_EQ(gpu::vorn::RunsAlphaOp(alpha, true), vorn::Lookup(alpha) != nullptr) << int{code};
  }
}

}  // namespace
}  // namespace vek::test
