// A lit, textured vertex program run over 65,536 vertices through the JIT's run interface, as generated code and on
// the interpreter, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "il/codec.h"
#include "jit/draw/descriptor.h"
#include "jit/run.h"
#include "jit/x86/x86_emitter.h"
#include "support/il_text.h"

namespace {

using namespace vek;

// Transform, eye position, the normal through its matrix and normalised, two directional lights (the first with a
// specular term from its half vector), and the texture matrix: 40 instructions.
constexpr const char* kProgram = R"(vertex
dclv v0
dclv v1
dclv v2
dp4 pos.x, v0, c0
dp4 pos.y, v0, c1
dp4 pos.z, v0, c2
dp4 pos.w, v0, c3
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
dp3 r1.x, v1, c8
dp3 r1.y, v1, c9
dp3 r1.z, v1, c10
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
dp3 r2.x, r1, c12
max r2.x, r2.x, c20.x
add r3.xyz, c13, -r0
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
dp3 r2.y, r1, r3
max r2.y, r2.y, c20.x
mul r2.y, r2.y, r2.y
mul r2.y, r2.y, r2.y
mul r2.y, r2.y, r2.y
mad r4, r2.x, c14, c16
mad r4, r2.y, c15, r4
dp3 r5.x, r1, c17
max r5.x, r5.x, c20.x
mad r4, r5.x, c18, r4
dp3 r5.y, r1, c19
max r5.y, r5.y, c20.x
mad r4, r5.y, c21, r4
mov pricolor0:sat, r4
dp4 texcoord0.x, v2, c24
dp4 texcoord0.y, v2, c25
dp4 texcoord0.z, v2, c26
dp4 texcoord0.w, v2, c27
mov fog.x, r0.z
endmain)";

constexpr uint32_t kVertices = 65536;

/// A compiled context with the program's streams bound.
class ProgramRun {
 public:
  /// With `split`, the program's position and rest are stages apart, as the draw path builds them.
  explicit ProgramRun(bool generatedCode, bool split = false, uint32_t flags = 0) {
    jit::JitDescriptor descriptor;
    descriptor.callbacks = {.allocate = jit::JitAllocPlainCallback,
                            .allocateExecutable = jit::JitAllocExecCallback,
                            .free = jit::JitFreeCallback,
                            .freeExecutable = jit::JitFreeExecCallback,
                            .protectExecutable = jit::JitProtectExecCallback};
    descriptor.flags = generatedCode ? 0u : uint32_t{jit::kCompileInterpreter};
    if (split) descriptor.flags |= jit::kCompileSplitStages;
    descriptor.flags |= flags;
    descriptor.featureMask = jit::x86::kFeatureSse | jit::x86::kFeatureSse2 | jit::x86::kFeature64Bit;
    if (jit::JitCompile(descriptor) != jit::JitResult::Ok) return;
    context_ = descriptor.result;
    const il::Tokens tokens = il::Encode(test::AssembleIl(kProgram));
    jit::JitVariantRequest request{.context = context_, .signatures = std::span(signatures_), .tokens = tokens};
    if (jit::JitBuildVariant(request) != jit::JitResult::Ok) return;
    variant_ = request.result;
    std::array<std::vector<jit::JitInputLayoutEntry>, jit::kStageCount> layouts;
    std::vector<jit::JitInputBinding> bindings(32);
    jit::JitFetchRequest fetch{.context = context_, .stageMask = 0, .bindings = bindings};
    for (unsigned s = 0; s < jit::kStageCount; ++s) {
      if (!variant_->stages[s]) continue;
      for (const jit::JitInputUse& use : variant_->stages[s]->inputs) {
        const uint32_t reg = use.reg.index();
        layouts[s].push_back({use.usage, 0, static_cast<uint16_t>(reg), use.reg});
        bindings[reg] = {true, static_cast<uint8_t>(reg), 0, 3};
      }
      fetch.layouts[s] = layouts[s];
      fetch.stageMask |= 1u << s;
    }
    if (jit::JitBuildFetchCode(fetch) != jit::JitResult::Ok) return;
    fetch_ = fetch.result;
    jit::JitFillProgramSet(set_, *variant_, *fetch_);
    for (uint32_t reg = 0; reg < 3; ++reg) {
      inputs_[reg].resize(kVertices);
      for (uint32_t v = 0; v < kVertices; ++v)
        inputs_[reg][v] = {std::sin(0.01f * v + reg), std::cos(0.02f * v), 0.001f * v - 3, 1};
      jit::JitBindInput({context_,
                         0,
                         reg,
                         {.enabled = true,
                          .base = reinterpret_cast<const std::byte*>(inputs_[reg].data()),
                          .stride = sizeof(inputs_[reg][0])}});
    }
    const uint32_t stride = variant_->stages[0]->outputStride;
    outputs_.resize(size_t{stride} * kVertices + 64);
    jit::JitBindInput({context_, 1, 0, {.enabled = true, .base = outputs_.data(), .stride = stride}});
    std::vector<std::array<float, 4>> constants(32);
    for (uint32_t i = 0; i < constants.size(); ++i)
      constants[i] = {0.25f * static_cast<float>(i % 5), 0.5f, -0.125f * static_cast<float>(i % 3),
                      i % 4 == 3 ? 1.0f : 0.0f};
    constants[20] = {0, 0, 0, 0};
    jit::JitLoadConstants({context_, 0, 0, constants});
  }
  ~ProgramRun() {
    if (!context_) return;
    if (fetch_) jit::JitReleaseFetchCode(*context_, fetch_);
    if (variant_) jit::JitReleaseVariant(*context_, variant_);
    jit::JitDestroy(context_);
  }
  explicit operator bool() const { return fetch_ != nullptr; }
  bool compiled() const { return variant_->stages[0]->codeOffset >= 0 && fetch_->stages[0]->codeOffset >= 0; }
  bool split() const {
    return variant_->stages[jit::kPositionStage] && variant_->stages[jit::kIndexedStage] &&
           variant_->stages[jit::kIndexedStage]->codeOffset >= 0;
  }
  jit::JitContext& context() { return *context_; }
  /// Replaces the first input, which the program transforms by c0-c3, and makes that transform the identity.
  void bindPositions(const std::vector<std::array<float, 4>>& positions) {
    inputs_[0] = positions;
    jit::JitBindInput({context_,
                       0,
                       0,
                       {.enabled = true,
                        .base = reinterpret_cast<const std::byte*>(inputs_[0].data()),
                        .stride = sizeof(inputs_[0][0])}});
    const std::vector<std::array<float, 4>> identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    jit::JitLoadConstants({context_, 0, 0, identity});
  }
  jit::JitProgramSet& programSet() { return set_; }

  /// The triangles of `indices` (32-bit) through the run interface, with their written list in `written`.
  jit::JitRunRequest drawTriangles(uint32_t flags, std::vector<uint32_t>& indices, std::vector<uint32_t>& written) {
    jit::JitRunRequest request{.context = context_,
                               .flags = flags,
                               .operation = 0,
                               .program = &set_,
                               .count = static_cast<uint32_t>(indices.size() / 3),
                               .indexSize = 4,
                               .inputIndices = indices.data(),
                               .outputIndices = written.data(),
                               .highestIndex = kVertices - 1};
    jit::JitRun(request);
    return request;
  }

  void run() {
    jit::JitState& state = context_->state;
    state.request = {.context = context_, .program = &set_};
    state.programSlot = 0;
    state.vertexCount = kVertices;
    state.runFlags = 0;
    jit::RunVertexBatch(state);
  }

 private:
  jit::JitContext* context_ = nullptr;
  jit::JitVariant* variant_ = nullptr;
  jit::JitFetchResult* fetch_ = nullptr;
  jit::JitProgramSet set_;
  std::array<jit::JitVariantSignature, 4> signatures_{};
  std::array<std::vector<std::array<float, 4>>, 3> inputs_;
  std::vector<std::byte> outputs_;
};

double Seconds(ProgramRun& run, int repeats) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) run.run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Generated code against the interpreter over the same vertices: the best round of each.
void VertexProgramAsGeneratedCode(benchmark::State& state) {
  ProgramRun code(true), interpreter(false);
  if (!code || !interpreter || !code.compiled()) {
    state.SkipWithError("the program did not build as generated code");
    return;
  }
  double bestCode = HUGE_VAL, bestInterpreter = HUGE_VAL;
  for (auto _ : state) {
    bestInterpreter = std::min(bestInterpreter, Seconds(interpreter, 1));
    bestCode = std::min(bestCode, Seconds(code, 4) / 4);
    state.SetIterationTime(bestCode);
  }
  state.counters["ratio"] = bestCode / bestInterpreter;
  state.counters["at_most"] = 0.1;
}

BENCHMARK(VertexProgramAsGeneratedCode)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

/// One small triangle per three vertices, the first half of them facing the viewer and the second half away, drawn
/// with culling through the run interface.
class CulledMesh {
 public:
  explicit CulledMesh(bool twoPasses, uint32_t awayFrom = kVertices / 2) : run_(true, true) {
    if (!run_ || !run_.split()) return;
    run_.programSet().samples.enabled = twoPasses;
    std::vector<std::array<float, 4>> positions(kVertices);
    for (uint32_t v = 0; v < kVertices; ++v) {
      const float x = -0.9f + 1.8f * static_cast<float>(v / 3 % 256) / 256;
      const float y = -0.9f + 1.8f * static_cast<float>(v / 768) / 86;
      constexpr float kCorners[3][2] = {{0, 0}, {0.005f, 0}, {0, 0.005f}};
      positions[v] = {x + kCorners[v % 3][0], y + kCorners[v % 3][1], 0, 1};
    }
    run_.bindPositions(positions);
    // Culling keeps the triangles whose determinant is negative: those turned the other way round.
    for (uint32_t k = 0; 3 * k + 2 < kVertices; ++k) {
      const bool kept = 3 * k < awayFrom;
      indices_.insert(indices_.end(), {3 * k, kept ? 3 * k + 2 : 3 * k + 1, kept ? 3 * k + 1 : 3 * k + 2});
    }
    written_.resize(indices_.size());
    jit::JitViewportRequest viewport{.context = &run_.context(), .scales = {2, 2, 2, 2}};
    viewport.output = {.drawRun = [](void*, uint32_t, uint32_t, uint32_t) {}};
    jit::JitSetViewportState(viewport);
    ready_ = true;
  }
  explicit operator bool() const { return ready_; }

  uint32_t draw() {
    return run_
        .drawTriangles(jit::kRunOpCullFacing | jit::kRunOpDropOutside | jit::kRunOpCountClipped, indices_, written_)
        .primitivesWritten;
  }

 private:
  ProgramRun run_;
  std::vector<uint32_t> indices_, written_;
  bool ready_ = false;
};

/// The best time of one draw of `measured` and of `baseline` over the benchmark's rounds, their ratio and its aim.
template <class Mesh>
void RatioOfBestDraws(benchmark::State& state, Mesh& measured, Mesh& baseline, double atMost) {
  const auto seconds = [](Mesh& mesh) {
    const auto start = std::chrono::steady_clock::now();
    mesh.draw();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double best = HUGE_VAL, base = HUGE_VAL;
  for (auto _ : state) {
    base = std::min(base, seconds(baseline));
    best = std::min(best, seconds(measured));
    state.SetIterationTime(best);
  }
  state.counters["ratio"] = best / base;
  state.counters["at_most"] = atMost;
}

/// The same culled draw with the rest of the program run only for the groups of vertices that kept triangles use,
/// against one pass over every vertex, in the same run: where half the mesh faces away, two passes must cost less.
void CulledMeshInTwoPasses(benchmark::State& state) {
  CulledMesh twoPasses(true), onePass(false);
  if (!twoPasses || !onePass || twoPasses.draw() != onePass.draw()) {
    state.SkipWithError("the split program did not build, or the two draws differ");
    return;
  }
  RatioOfBestDraws(state, twoPasses, onePass, 1.0);
}

BENCHMARK(CulledMeshInTwoPasses)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

/// One small triangle per three vertices, each with its last vertex beyond the far plane, so that the clipper cuts
/// every one of them into a quadrilateral: the colour, the texture coordinate and the fog are lerped.
class FarClippedMesh {
 public:
  explicit FarClippedMesh(uint32_t flags) : run_(true, false, flags) {
    if (!run_ || !run_.compiled()) return;
    std::vector<std::array<float, 4>> positions(kVertices);
    for (uint32_t v = 0; v < kVertices; ++v) {
      const float x = -0.9f + 1.8f * static_cast<float>(v / 3 % 256) / 256;
      const float y = -0.9f + 1.8f * static_cast<float>(v / 768) / 86;
      constexpr float kCorners[3][3] = {{0, 0, 0}, {0.005f, 0, 0.5f}, {0, 0.005f, 1.5f}};
      positions[v] = {x + kCorners[v % 3][0], y + kCorners[v % 3][1], kCorners[v % 3][2], 1};
    }
    run_.bindPositions(positions);
    for (uint32_t v = 0; v + 2 < kVertices; v += 3) indices_.insert(indices_.end(), {v, v + 1, v + 2});
    written_.resize(indices_.size());
    jit::JitViewportRequest viewport{.context = &run_.context(), .scales = {2, 2, 2, 2}};
    viewport.output = {.owner = &polygons_,
                       .drawRun = [](void*, uint32_t, uint32_t, uint32_t) {},
                       .drawPolygon = [](void* owner, const std::byte*, uint32_t, uint32_t count, uint32_t, uint32_t,
                                         uint32_t, uint32_t) { *static_cast<uint32_t*>(owner) += count; }};
    jit::JitSetViewportState(viewport);
    ready_ = true;
  }
  explicit operator bool() const { return ready_; }

  /// The vertices of the clipped polygons.
  uint32_t draw() {
    polygons_ = 0;
    run_.drawTriangles(jit::kRunOpDropOutside | jit::kRunOpCountClipped, indices_, written_);
    return polygons_;
  }

 private:
  ProgramRun run_;
  std::vector<uint32_t> indices_, written_;
  uint32_t polygons_ = 0;
  bool ready_ = false;
};

/// The clipper with the code road's routines for its planes, lerps and clip codes, against its portable functions,
/// over the same clipped draw in the same run. Both give the same polygons.
void FarClippedMeshWithTheClipRoutines(benchmark::State& state) {
  FarClippedMesh routines(0), portable(jit::kCompilePortableClipper);
  if (!routines || !portable || routines.draw() != portable.draw() || portable.draw() < 4 * (kVertices / 3)) {
    state.SkipWithError("the program did not build, or the two clippers differ");
    return;
  }
  // Each routine is a call with a frame of its own where the portable functions are inlined, so the routines may
  // cost a little more, never much.
  RatioOfBestDraws(state, routines, portable, 1.1);
}

BENCHMARK(FarClippedMeshWithTheClipRoutines)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
