#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/vec4.h"
#include "il/program.h"
#include "jit/draw/program_builder.h"
#include "jit/run.h"
#include "support/il_generator.h"
#include "support/il_reference.h"

namespace vek::test {

/// Allocation callbacks over the C heap that can be told to refuse the n-th allocation, and count what is live.
/// Contexts on several threads may allocate at once.
struct JitHeap {
  static inline std::atomic<int> failAt = -1;
  static inline std::atomic<int> calls = 0;
  static inline std::atomic<int> live = 0;

  static void* Allocate(size_t size) {
    if (calls++ == failAt) return nullptr;
    ++live;
    return std::calloc(1, size);
  }
  static void Free(void* block, size_t) {
    if (!block) return;
    --live;
    std::free(block);
  }
  static void Reset(int failing = -1) {
    failAt = failing;
    calls = 0;
  }
};

/// Whether the processor that runs the test has the packed-float instructions (and their later additions), whoever
/// made it: the driver reads that bit only on the one maker's processors that had it.
bool HasPackedFloats();

jit::JitDescriptor InterpreterDescriptor();
/// A descriptor that asks for generated 64-bit SSE2 code, in executable pages.
jit::JitDescriptor CodeDescriptor();

/// The generated-code roads: this machine's processor, one that says it has SSE but not SSE2, and one with only the
/// packed-float instructions (which need a processor, or an emulator, that has them).
enum class Road { Interpreter, GeneratedCode, SseOnlyCode, TwoLaneCode };
/// The road's name, for the instances of a test over roads.
std::string RoadName(const ::testing::TestParamInfo<Road>& info);

/// A compiled vertex program with one interleaved float4 stream per vertex input and one packed output stream.
class JitProgramRun {
 public:
  /// Fails the test when the program does not build. The stages of `precompiled` go into the context first.
  explicit JitProgramRun(const il::Program& program, std::vector<Vec4> constants = {}, uint32_t flags = 0,
                         Road road = Road::Interpreter, const jit::PrecompiledSet* precompiled = nullptr,
                         const jit::JitParallelRun& parallel = {});
  ~JitProgramRun();

  /// Input register n of vertex v.
  void setInput(unsigned reg, std::vector<Vec4> values) { inputs_[reg] = std::move(values); }
  /// With split stages, the vertices that the rest runs for, as assembly would mark them; empty: every vertex.
  void markUsed(std::vector<bool> used) { used_ = std::move(used); }
  /// Runs `count` vertices; the answer is the run's result. A variant whose stages are split runs its position stage
  /// and then the rest over the same vertices, and keeps the position stage's clip codes.
  jit::JitResult run(uint32_t count);
  /// Runs one operation of the context's group over `vertexCount` vertices of the inputs through `JitRun`.
  jit::JitResult runOperation(jit::JitRunRequest& request, uint32_t vertexCount);
  /// Processed vertex v, as the run wrote it.
  const std::byte* processed(uint32_t vertex) const {
    return outputs_.data() + size_t{vertex} * variant_->stages[0]->outputStride;
  }
  /// Output register `reg` of vertex v, as its output record wrote it.
  Vec4 output(const il::Register& reg, uint32_t vertex) const;
  /// The bytes of a colour output.
  std::array<uint8_t, 4> colorOutput(const il::Register& reg, uint32_t vertex) const;
  uint32_t clipCode(uint32_t vertex) const;
  jit::JitContext& context() { return *context_; }
  jit::JitStageProgram& stage() { return *variant_->stages[0]; }
  const jit::JitVariant& variant() const { return *variant_; }
  /// The variant request's flags after the build, with what the build reports.
  uint32_t variantFlags() const { return variantFlags_; }
  /// What the runs hand to `JitRun`: its settings choose, for instance, the two-pass mode.
  jit::JitProgramSet& programSet() { return set_; }
  /// Whether the position and the rest are stages apart.
  bool split() const;
  /// Whether every stage that `run` runs is generated code.
  bool compiled() const;

 private:
  void build(const il::Program& program, uint32_t flags, Road road, const jit::PrecompiledSet* precompiled,
             const jit::JitParallelRun& parallel);
  void bindStreams(uint32_t count);

  jit::JitContext* context_ = nullptr;
  jit::JitVariant* variant_ = nullptr;
  uint32_t variantFlags_ = 0;
  std::vector<jit::JitStageProgram*> imported_;
  jit::JitFetchResult* fetch_ = nullptr;
  jit::JitProgramSet set_;
  std::array<jit::JitVariantSignature, 4> signatures_{};
  std::vector<std::vector<Vec4>> inputs_ = std::vector<std::vector<Vec4>>(32);
  std::vector<bool> used_;
  std::vector<std::byte> outputs_;
  std::vector<Vec4> constants_;
};

/// Gives each input of a generated program its own values in each of `vertices` vertices of the seed's run.
void SetGeneratedInputs(JitProgramRun& run, const GeneratedIl& generated, uint32_t seed, uint32_t vertices);
/// The IL reference after it ran the generated program for one vertex of such a run.
IlReference RunGeneratedReference(const GeneratedIl& generated, uint32_t seed, uint32_t vertex);
/// Whether every output of the first `vertices` vertices of a run of the generated program nearly equals the IL
/// reference's; the failure names the first vertex and output that does not.
testing::AssertionResult NearlyTheGeneratedReference(const JitProgramRun& run, const GeneratedIl& generated,
                                                     uint32_t seed, uint32_t vertices);

}  // namespace vek::test
