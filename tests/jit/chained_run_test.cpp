#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "il/codec.h"
#include "jit/run.h"
#include "jit/variant.h"
#include "jit_fixture.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using jit::JitResult;

constexpr il::Register kPosition{il::RegisterType::Pos};
constexpr il::Register kTexCoord{il::RegisterType::TexCoord, 0};

/// A program that runs on gathered vertices and hands their first two 16-byte elements on as they are.
const char* const kPassOn = "geometry; mov pos0, v0; mov texcoord0, v1";

/// Vertex j of a gathered buffer: two elements whose words no two vertices share.
std::array<Vec4, 2> GatheredVertex(uint32_t j) {
  const auto f = static_cast<float>(j);
  return {Vec4{f, f + 0.25f, -f, 1}, Vec4{10 * f, 1 + f, 2, 3 - f}};
}

bool SameBits(Vec4 a, Vec4 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void SkipWithoutTheRoad(Road road) {
  if (road == Road::TwoLaneCode && !HasPackedFloats())
    GTEST_SKIP() << "this processor has no packed-float instructions";
}

/// On a code road the stage and all four of its gather routines must be code, or the test would only try the
/// interpreter.
void ExpectCompiled(Road road, const jit::JitStageProgram& stage) {
  if (road == Road::Interpreter) {
    for (const int64_t offset : stage.gatherCode) EXPECT_EQ(offset, -1);
    return;
  }
  EXPECT_GE(stage.codeOffset, 0);
  for (const int64_t offset : stage.gatherCode) EXPECT_GE(offset, 0);
}

class ChainedRuns : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override { SkipWithoutTheRoad(GetParam()); }
};

struct GatherCase {
  uint32_t indexSize;
  uint32_t operation;  ///< Only picks the list or the strip routine here.
};

// Each lane takes the vertex that its index names less the bias; an index beyond the last vertex, and one that the
// bias takes below the first, read the last vertex.
TEST_P(ChainedRuns, EachLaneGathersTheVertexItsIndexNames) {
  constexpr GatherCase kCases[] = {{2, 7}, {4, 7}, {2, 8}, {4, 12}};
  const std::vector<uint32_t> indices = {0, 5, 2, 99, 7, 1, 3, 3};
  constexpr uint32_t kLowest = 1, kHighest = 7, kVertices = kHighest - kLowest + 1;
  for (const GatherCase& c : kCases) {
    JitProgramRun run(AssembleIl(kPassOn), {}, 0, GetParam());
    ExpectCompiled(GetParam(), run.stage());
    ASSERT_EQ(run.stage().indexedMode, 2);
    const auto count = static_cast<uint32_t>(indices.size());
    // A plain run first binds the streams, the output stream for `count` vertices.
    run.setInput(0, std::vector<Vec4>(count));
    run.setInput(1, std::vector<Vec4>(count));
    ASSERT_EQ(run.run(count), JitResult::Ok);

    jit::JitState& state = run.context().state;
    // The run before left vertices of 48 bytes, wider than the 32 that this program writes: the gather steps by
    // theirs.
    constexpr uint32_t kVertexBytes = 48;
    ASSERT_EQ(jit::JitBufferReserve(state.outputBuffer, kVertices * kVertexBytes), JitResult::Ok);
    for (uint32_t j = 0; j < kVertices; ++j)
      std::memcpy(state.outputBuffer.data + j * kVertexBytes, GatheredVertex(j).data(), 32);
    state.outputElementSize = kVertexBytes;
    std::vector<std::byte> list(indices.size() * c.indexSize);
    for (size_t k = 0; k < indices.size(); ++k) jit::JitWriteIndex(list.data(), c.indexSize, k, indices[k]);
    state.request = {.context = &run.context(),
                     .operation = c.operation,
                     .program = &run.programSet(),
                     .indexSize = c.indexSize,
                     .inputIndices = list.data(),
                     .vertexOffset = -static_cast<int32_t>(kLowest),
                     .lowestIndex = kLowest,
                     .highestIndex = kHighest};
    state.programSlot = 4;
    state.vertexCount = count;
    state.runFlags = 0;
    ASSERT_EQ(jit::RunVertexBatch(state), JitResult::Ok);

    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t biased = indices[k] - kLowest;
      const std::array<Vec4, 2> want = GatheredVertex(biased > kVertices - 1 ? kVertices - 1 : biased);
      EXPECT_TRUE(SameBits(run.output(kPosition, k), want[0]))
          << "index size " << c.indexSize << ", operation " << c.operation << ", entry " << k;
      EXPECT_TRUE(SameBits(run.output(kTexCoord, k), want[1]))
          << "index size " << c.indexSize << ", operation " << c.operation << ", entry " << k;
    }
  }
}

/// A program of stage mode 2 built in the context of a run, as the adjacency source of its operations.
class AdjacencySource {
 public:
  AdjacencySource(JitProgramRun& run, const char* text, uint32_t basicOperation) : run_(run) {
    const il::Tokens tokens = il::Encode(AssembleIl(text));
    jit::JitVariantRequest request{.context = &run.context(), .signatures = std::span(signatures_), .tokens = tokens};
    EXPECT_EQ(jit::JitBuildVariant(request), JitResult::Ok);
    variant_ = request.result;
    if (variant_) jit::JitFillProgramSet(set_, *variant_, jit::JitFetchResult{});
    source_ = {.basicOperation = basicOperation, .program = &set_};
  }
  ~AdjacencySource() { jit::JitReleaseVariant(run_.context(), variant_); }
  const jit::JitAdjacencySource* get() const { return variant_ ? &source_ : nullptr; }
  const jit::JitStageProgram& stage() const { return *variant_->stages[0]; }

 private:
  JitProgramRun& run_;
  std::array<jit::JitVariantSignature, 4> signatures_{};
  jit::JitVariant* variant_ = nullptr;
  jit::JitProgramSet set_;
  jit::JitAdjacencySource source_;
};

struct DrawnRun {
  uint32_t type, byteOffset, count;
  bool operator==(const DrawnRun&) const = default;
};

void RecordRun(void* owner, uint32_t type, uint32_t byteOffset, uint32_t count) {
  static_cast<std::vector<DrawnRun>*>(owner)->push_back({type, byteOffset, count});
}

struct ChainedCase {
  const char* what;
  uint32_t operation;
  uint32_t indexSize;
  std::vector<uint32_t> indices;  ///< Empty: the run's vertices in order.
  uint32_t count;                 ///< Primitives.
  std::vector<uint32_t> entries;  ///< The vertices that the expanded list names, as the primitives keep them.
  uint32_t basic;
};

// The SSE2 group's expanding operations with an adjacency source run the program over the vertices that the list
// names, then the source's program once per kept vertex, its inputs gathered from that vertex, and draw the basic
// primitives over what the source wrote, in order.
TEST(ChainedRunsOfTheOperations, DrawTheSourcesVerticesOfEachKeptEntry) {
  const std::vector<ChainedCase> kCases = {
      {"triangles with adjacency, 16-bit", 11, 2, {6, 9, 7, 9, 8, 9, 3, 9, 4, 9, 5, 9}, 2, {6, 7, 8, 3, 4, 5}, 0},
      {"triangle strip of the run's vertices, 32-bit", 8, 4, {}, 3, {0, 1, 2, 2, 1, 3, 2, 3, 4}, 0},
      {"line strip with adjacency, 32-bit", 10, 4, {9, 2, 5, 1, 0}, 2, {2, 5, 5, 1}, 1},
      {"lines, 16-bit", 5, 2, {4, 4, 1, 7}, 2, {4, 4, 1, 7}, 1},
  };
  constexpr uint32_t kVertices = 10;
  for (const ChainedCase& c : kCases) {
    SCOPED_TRACE(c.what);
    JitProgramRun run(AssembleIl("vertex; mov pos0, v0; add texcoord0, v0, v1"), {}, 0, Road::GeneratedCode);
    AdjacencySource source(run, kPassOn, c.basic);
    ASSERT_TRUE(source.get());
    ExpectCompiled(Road::GeneratedCode, source.stage());
    std::vector<DrawnRun> drawn;
    jit::JitViewportRequest viewport{.context = &run.context()};
    viewport.output = {.owner = &drawn, .drawRun = RecordRun};
    ASSERT_EQ(jit::JitSetViewportState(viewport), JitResult::Ok);

    std::vector<Vec4> positions, others;
    for (uint32_t j = 0; j < kVertices; ++j) {
      const auto f = static_cast<float>(j);
      positions.push_back({f, 0.5f - f, 1 + f, 1});
      others.push_back({0.125f * f, 3, -f, 2 * f});
    }
    run.setInput(0, positions);
    run.setInput(1, others);
    std::vector<std::byte> list(c.indices.size() * c.indexSize);
    for (size_t k = 0; k < c.indices.size(); ++k) jit::JitWriteIndex(list.data(), c.indexSize, k, c.indices[k]);
    std::vector<std::byte> written(c.entries.size() * c.indexSize + 16, std::byte{0xEE});
    jit::JitRunRequest request{.operation = c.operation,
                               .adjacencySource = source.get(),
                               .count = c.count,
                               .stripCount = 1,
                               .indexSize = c.indexSize,
                               .inputIndices = list.empty() ? nullptr : list.data(),
                               .outputIndices = written.data()};
    ASSERT_EQ(run.runOperation(request, kVertices), JitResult::Ok);

    const auto primitives = static_cast<uint32_t>(c.entries.size()) / (c.basic == 0 ? 3 : 2);
    EXPECT_EQ(request.primitivesWritten, primitives);
    EXPECT_EQ(drawn, (std::vector<DrawnRun>{{c.basic, 0, primitives}}));
    for (uint32_t k = 0; k < c.entries.size(); ++k) {
      EXPECT_EQ(jit::JitReadIndex(written.data(), c.indexSize, k), k);
      // The first program's vertex, as the source reads it: its first 16 bytes, then the next.
      const uint32_t j = c.entries[k];
      Vec4 sum;
      for (int i = 0; i < 4; ++i) sum[i] = positions[j][i] + others[j][i];
      EXPECT_TRUE(SameBits(run.output(kPosition, k), positions[j])) << "entry " << k;
      EXPECT_TRUE(SameBits(run.output(kTexCoord, k), sum)) << "entry " << k;
    }
  }
}

struct RefusedCase {
  const char* what;
  const char* source;
  uint32_t basicOperation;
  uint32_t flags;
  JitResult result;
  uint32_t written;  ///< Primitives counted.
};

// A source whose primitives are not the list's fails, one that is not of stage mode 2 is beyond this road, and a run
// that wants only the counts counts and draws nothing; none of them writes an index.
TEST(ChainedRunsOfTheOperations, RefusedOrCountedRunsDrawNothing) {
  const RefusedCase kCases[] = {
      {"lines for a triangle strip", kPassOn, 1, 0, JitResult::Failed, 0},
      {"a vertex program", "vertex; mov pos0, v0; mov texcoord0, v1", 0, 0, JitResult::Unsupported, 0},
      {"only the counts", kPassOn, 0, jit::kRunOpNoIndices, JitResult::Ok, 2},
  };
  for (const RefusedCase& c : kCases) {
    SCOPED_TRACE(c.what);
    JitProgramRun run(AssembleIl("vertex; mov pos0, v0; add texcoord0, v0, v1"), {}, 0, Road::GeneratedCode);
    AdjacencySource source(run, c.source, c.basicOperation);
    std::vector<DrawnRun> drawn;
    jit::JitViewportRequest viewport{.context = &run.context()};
    viewport.output = {.owner = &drawn, .drawRun = RecordRun};
    ASSERT_EQ(jit::JitSetViewportState(viewport), JitResult::Ok);
    run.setInput(0, std::vector<Vec4>(6));
    run.setInput(1, std::vector<Vec4>(6));
    std::vector<uint16_t> written(8, 0xEEEE);
    jit::JitRunRequest request{.flags = c.flags,
                               .operation = 8,
                               .adjacencySource = source.get(),
                               .count = 2,
                               .stripCount = 1,
                               .outputIndices = written.data()};
    EXPECT_EQ(run.runOperation(request, 6), c.result);
    if (c.result == JitResult::Ok) {
      EXPECT_EQ(request.primitivesWritten, c.written);
    }
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(written, std::vector<uint16_t>(8, 0xEEEE));
  }
}

// Stages that read the same inputs share their gather routines; one that reads others has its own.
TEST(ChainedRunsOfTheOperations, GatherRoutinesAreSharedByStagesThatReadTheSameInputs) {
  JitProgramRun run(AssembleIl(kPassOn), {}, 0, Road::GeneratedCode);
  AdjacencySource same(run, "geometry; add pos0, v0, v1; mov texcoord0, v1", 0);
  AdjacencySource other(run, "geometry; mov pos0, v0; mov texcoord0, v2", 0);
  ASSERT_TRUE(same.get() && other.get());
  EXPECT_EQ(same.stage().gatherCode, run.stage().gatherCode);
  EXPECT_NE(other.stage().gatherCode[0], run.stage().gatherCode[0]);
  // A vertex program has none.
  JitProgramRun vertex(AssembleIl("vertex; mov pos0, v0; mov texcoord0, v1"), {}, 0, Road::GeneratedCode);
  EXPECT_EQ(vertex.stage().indexedMode, 0);
  for (const int64_t offset : vertex.stage().gatherCode) EXPECT_EQ(offset, -1);
}

INSTANTIATE_TEST_SUITE_P(Roads, ChainedRuns,
                         ::testing::Values(Road::Interpreter, Road::GeneratedCode, Road::SseOnlyCode), RoadName);
INSTANTIATE_TEST_SUITE_P(TwoLaneContexts, ChainedRuns, ::testing::Values(Road::TwoLaneCode), RoadName);

}  // namespace
}  // namespace vek::test
