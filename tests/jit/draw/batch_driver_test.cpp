/*
 * Draws small batches through the software vertex path and compares the bytes left in its vertex
 * and index streams with values worked out by hand. The fixture builds the path, a one-instruction
 * program, a vertex buffer and constants, and binds the last two to the device state; each test
 * then calls processArrays or processElements and reads the streams' blocks afterwards. Those
 * reads use fixed strides and offsets from the start of a block, so they depend on the latest draw
 * and on the program's vertex size. Modes and caps that a test needs are set before its draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "device/device_fixture.h"
#include "device/hw_context.h"
#include "device/resource/constant_array.h"
#include "il/codec.h"
#include "jit/draw/fetch_cache.h"
#include "jit/draw/program_manager.h"
#include "jit/draw/soft_vap_context.h"
#include "shader/binary/shader_binary.h"
#include "support/il_text.h"

namespace vek::jit {

using device::ConstantArray;
using device::HwStage;
using device::SoftwareVertexProgram;
using hw::HwFace;
using hw::HwPolygonMode;
using shader::ShaderContents;

namespace {

// Enough for two triangles; an index of 6 or more lies past the end of the stream.
constexpr uint32_t kVertices = 6;

/// Six positions run through a program that scales them by its first constant.
class BatchDriverTest : public DeviceTest {
 protected:
  // When an ASSERT fails in here, GoogleTest skips the test body but still runs TearDown, which
  // may then meet pointers that are still empty.
  void SetUp() override {
    DeviceTest::SetUp();
    auto made = CreateSoftVapPathForContext(*context);
    ASSERT_TRUE(made);
    path.reset(static_cast<SoftVapContext*>(made.release()));
    ShaderContents contents;
    contents.il = il::Encode(test::AssembleIl("vertex; mul pos0, v0, c0"));
    built = path->buildProgram(contents, {});
    ASSERT_TRUE(built);

    std::array<float, 4 * kVertices> positions{};
    for (uint32_t v = 0; v < kVertices; ++v) {
      // Vertex 3, for example, goes in as (0.3, -0.15, 0.25, 1) and comes out as (0.6, -0.6, 0.25,
      // 1), because c0 is (2, 4, 1, 1). The different factors for x and y would expose swapped
      // components.
      const float vertex[4] = {0.1f * float(v), -0.05f * float(v), 0.25f, 1.0f};
      std::memcpy(&positions[4 * v], vertex, sizeof vertex);
    }
    buffer = makeBuffer(sizeof positions, device::ResourcePool::System);
    ASSERT_TRUE(buffer);
    {
      // The inner block ends the mapping's life before the buffer is bound as a vertex stream.
      const device::ResourceMapping mapping(*context, *buffer, device::MapMode::Discard);
      std::memcpy(mapping.data(), positions.data(), sizeof positions);
    }
    state->setVertexStream(0, buffer.get(), 0);
    // Room for four constants, of which only c0 is written here; the loop test fills c1 itself.
    constants = ConstantArray::Create(4);
    const Vec4 scale{2, 4, 1, 1};
    ASSERT_TRUE(constants->write(*context, 0, std::span(&scale, 1)));
    state->bindConstants(HwStage::Vertex, constants.get());
  }
  void TearDown() override {
    // The state was handed a bare pointer, so the constants are unbound before their reference is
    // dropped. The program likewise goes before the path that built it.
    state->bindConstants(HwStage::Vertex, nullptr);
    built.reset();
    path.reset();
    constants.reset();
    buffer.reset();
    DeviceTest::TearDown();
  }

  SoftVapProgram& program() { return static_cast<SoftVapProgram&>(*built); }
  // Reads output vertex p at 16 bytes a vertex, which fits only programs that write the position
  // and nothing else. The count starts at the beginning of the block, so p can run past the
  // batch's own vertices to those appended behind them.
  std::array<float, 4> processed(uint32_t p) const {
    std::array<float, 4> position;
    std::memcpy(position.data(), path->streams().vertexPrimary->block() + size_t{p} * 16, 16);
    return position;
  }
  /// The batch size asks for 32-bit lists.
  uint32_t drawnIndex(uint32_t i) const {
    uint32_t index;
    std::memcpy(&index, path->streams().indexPrimary->block() + 4 * i, 4);
    return index;
  }
  std::array<float, 4> expected(uint32_t v) const { return {0.2f * float(v), -0.2f * float(v), 0.25f, 1.0f}; }

  std::unique_ptr<SoftVapContext> path;
  std::unique_ptr<SoftwareVertexProgram> built;
  Ref<device::HwResource> buffer;
  Ref<ConstantArray> constants;
  // One input of four components every 16 bytes, the spacing at which SetUp packs the positions.
  const SoftVapFetchObject layout{std::vector<shader::FetchInputRecord>{{.stride = 16, .components = 4, .type = 6}}};
};

TEST_F(BatchDriverTest, AnArrayBatchRunsItsVerticesAndDrawsTheListThatTheRunKept) {
  ASSERT_TRUE(path->processArrays(program(), layout, hw::HwPrimitive::Triangles, kVertices));
  for (uint32_t v = 0; v < kVertices; ++v) {
    const std::array<float, 4> got = processed(v), want = expected(v);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(got[c], want[c]) << v << " " << c;
    // With no index array given, the list simply counts up: entry v names vertex v.
    EXPECT_EQ(drawnIndex(v), v);
  }
}

TEST_F(BatchDriverTest, AnIndexedBatchProcessesTheRangeThatItsIndicesName) {
  // The smallest index is 3 and the largest 5, so three vertices are processed and vertex 3 lands
  // at output 0. The drawn list is rebased by the same 3: 5, 3, 4 become 2, 0, 1.
  const uint16_t indices[] = {5, 3, 4};
  ASSERT_TRUE(path->processElements(program(), layout, hw::HwPrimitive::Triangles,
                                    reinterpret_cast<const std::byte*>(indices), hw::HwIndexType::Index16, 3));
  for (uint32_t p = 0; p < 3; ++p) {
    const std::array<float, 4> got = processed(p), want = expected(3 + p);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(got[c], want[c]) << p << " " << c;
  }
  EXPECT_EQ(drawnIndex(0), 2u);
  EXPECT_EQ(drawnIndex(1), 0u);
  EXPECT_EQ(drawnIndex(2), 1u);
}

TEST_F(BatchDriverTest, ABatchWithAnIndexPastTheStreamIsNotDrawnAndTheDrawGoesOn) {
  // Index 7 is past the six vertices. The first call takes only the first three entries and still
  // answers true although it draws nothing; the second call starts at the fourth entry and has to
  // draw as usual.
  const uint16_t indices[] = {0, 1, 7, 0, 1, 2};
  ASSERT_TRUE(path->processElements(program(), layout, hw::HwPrimitive::Triangles,
                                    reinterpret_cast<const std::byte*>(indices), hw::HwIndexType::Index16, 3));
  EXPECT_FALSE(path->streams().indexPrimary);  // nothing was reserved, let alone written
  ASSERT_TRUE(path->processElements(program(), layout, hw::HwPrimitive::Triangles,
                                    reinterpret_cast<const std::byte*>(indices + 3), hw::HwIndexType::Index16, 3));
  EXPECT_EQ(drawnIndex(2), 2u);
}

TEST_F(BatchDriverTest, QuadsInLineModeDrawTheirOutlinesWithoutTheAddedDiagonals) {
  state->setPolygonMode(HwFace::Front, HwPolygonMode::Line);
  state->setPolygonMode(HwFace::Back, HwPolygonMode::Line);
  ASSERT_TRUE(path->processArrays(program(), layout, hw::HwPrimitive::Quads, 4));
  // The loop's lines follow the batch's six triangle indices in the index stream.
  std::set<std::pair<uint32_t, uint32_t>> edges;
  // Four edges of two indices each fill entries 6 to 13. Each pair is sorted before it goes into
  // the set, so the direction of a line does not matter, while a diagonal such as 0-2 would appear
  // as an edge that the expected set lacks.
  for (uint32_t i = 6; i < 14; i += 2) {
    const uint32_t a = drawnIndex(i), b = drawnIndex(i + 1);
    edges.insert({std::min(a, b), std::max(a, b)});
  }
  EXPECT_EQ(edges, (std::set<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 2}, {2, 3}, {0, 3}}));
  // The loops read the vertices back, so they were written to processor memory and moved to the GPU's stream to be
  // drawn; filled triangles go straight to the GPU's stream.
  const SoftVapStreamState& streams = path->streams();
  ASSERT_TRUE(streams.staging && streams.stagingBuffer);
  EXPECT_EQ(std::memcmp(streams.stagingBuffer->block(), streams.vertexPrimary->block(), 4 * 16), 0);
  for (uint32_t v = 0; v < 4; ++v) {
    const std::array<float, 4> got = processed(v), want = expected(v);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(got[c], want[c]) << v << " " << c;
  }
  // Back in fill mode the same path has to drop its staging state, so a choice made for one draw
  // does not stick to the next.
  state->setPolygonMode(HwFace::Front, HwPolygonMode::Fill);
  state->setPolygonMode(HwFace::Back, HwPolygonMode::Fill);
  ASSERT_TRUE(path->processArrays(program(), layout, hw::HwPrimitive::Quads, 4));
  EXPECT_FALSE(path->streams().staging);
}

TEST_F(BatchDriverTest, ALoopTakesItsCountFromTheBoundLoopConstants) {
  ShaderContents contents;
  // The sum starts at c1 and gains c0 in each round: (0, 0, 0.5, 1) plus three times (2, 4, 1, 1)
  // is (6, 12, 3.5, 4). No input is read, so vertex 0 stands for all three, and the values are
  // exact in binary, which allows a plain comparison.
  contents.il = il::Encode(test::AssembleIl("vertex; mov r0, c1; loop i0; add r0, r0, c0; endloop; mov pos0, r0"));
  const std::unique_ptr<SoftwareVertexProgram> looping = path->buildProgram(contents, {});
  ASSERT_TRUE(looping);
  const Ref<ConstantArray> loops = ConstantArray::Create(1, ConstantArray::kLoopFormat);
  const uint32_t threeRounds = 3 | 0 << 8 | 1 << 16;  // count, start, step
  ASSERT_TRUE(loops->writeLoops(*context, 0, std::span(&threeRounds, 1)));
  const Vec4 start{0, 0, 0.5f, 1};
  ASSERT_TRUE(constants->write(*context, 1, std::span(&start, 1)));
  state->bindLoopConstants(HwStage::Vertex, loops.get());
  ASSERT_TRUE(path->processArrays(static_cast<SoftVapProgram&>(*looping), layout, hw::HwPrimitive::Triangles, 3));
  // Unbound before the local reference to the loop constants ends with the test.
  state->bindLoopConstants(HwStage::Vertex, nullptr);
  const std::array<float, 4> got = processed(0);
  EXPECT_EQ(got, (std::array<float, 4>{6, 12, 3.5f, 4}));
}

TEST_F(BatchDriverTest, SpritePointsBecomeSquaresOfTwoTrianglesWhereTheDeviceDoesNotExpandThem) {
  state->setViewportRect(0, 0, 64, 32);
  state->setPointSize(8, 8);
  state->setEnable(device::HwEnable::PointSprites, true);
  uint32_t batchBytes = 0;
  // The order matters: the pass in which the device expands points records the size of the batch's
  // own block, and the second pass measures the added corners from it.
  for (const bool expands : {true, false}) {
    SCOPED_TRACE(expands ? "expanded by the device" : "expanded here");
    device->caps.expandsPoints = expands;
    ASSERT_TRUE(path->processArrays(program(), layout, hw::HwPrimitive::Points, 2));
    const StreamBuffer& vertices = *path->streams().vertexPrimary;
    if (expands) {
      batchBytes = vertices.lastSize();
      EXPECT_EQ(drawnIndex(0), 0u);
      EXPECT_EQ(drawnIndex(1), 1u);
      continue;
    }
    // Behind the batch's own block: four pixels each side of the point, an eighth of the width and a quarter of the
    // height in clip space.
    ASSERT_EQ(vertices.lastSize(), batchBytes + 8 * 16);
    // Turns the byte size of the batch's block into the number of the first corner vertex. Point v
    // then owns the four vertices from first + 4 * v.
    const uint32_t first = batchBytes / 16;
    for (uint32_t v = 0; v < 2; ++v) {
      const std::array<float, 4> point = expected(v);
      const float corners[4][2] = {{-0.125f, 0.25f}, {-0.125f, -0.25f}, {0.125f, 0.25f}, {0.125f, -0.25f}};
      for (uint32_t c = 0; c < 4; ++c) {
        const std::array<float, 4> got = processed(first + 4 * v + c);
        EXPECT_FLOAT_EQ(got[0], point[0] + corners[c][0]) << v << " " << c;
        EXPECT_FLOAT_EQ(got[1], point[1] + corners[c][1]) << v << " " << c;
        EXPECT_FLOAT_EQ(got[2], point[2]);
        EXPECT_FLOAT_EQ(got[3], point[3]);
      }
    }
    // The two sextets follow the batch's own list in the index stream.
    bool found = false;
    // The start of the sextets is searched for within the first 64 entries, not assumed. Each
    // sextet is two triangles that share the edge from b + 1 to b + 2, and all 12 entries must
    // match in a row.
    for (uint32_t at = 0; at + 12 <= 64 && !found; ++at) {
      found = true;
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t b = first + 4 * k, sextet[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        for (uint32_t i = 0; i < 6; ++i) found = found && drawnIndex(at + 6 * k + i) == sextet[i];
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(BatchDriverTest, TheSetsThatSpritesReplaceTakeTheCoordinatesAcrossEachSquare) {
  // The program writes texture sets 1 and 2 after the position; only set 2 is replaced.
  ShaderContents contents;
  contents.il = il::Encode(test::AssembleIl("vertex; mul pos0, v0, c0; mov texcoord1, v0; mov texcoord2, v0"));
  const std::unique_ptr<SoftwareVertexProgram> sets = path->buildProgram(contents, {});
  ASSERT_TRUE(sets);
  auto& twin = static_cast<SoftVapProgram&>(*sets);
  // Answers 0 for a slot that the program does not write. The position comes first in the vertex,
  // so 0 is no valid offset for a texture set and the ASSERT below catches a missing one.
  const auto offsetOf = [&](uint32_t slot) {
    const auto& entries = twin.layout().entries;
    const auto found = std::ranges::find(entries, slot, &SoftVapOutputEntry::slotCode);
    return found == entries.end() ? 0u : found->offset;
  };
  const uint32_t stride = twin.layout().vertexSize, kept = offsetOf(7), replaced = offsetOf(8);
  ASSERT_TRUE(kept && replaced);
  device->caps.expandsPoints = false;
  state->setViewportRect(0, 0, 64, 64);
  state->setEnable(device::HwEnable::PointSprites, true);
  state->setEnable(device::CoordReplaceEnable(2), true);
  state->setPointSpriteCoords(0, 0.5f, 1, 0);
  ASSERT_TRUE(path->processArrays(twin, layout, hw::HwPrimitive::Points, 1));

  const StreamBuffer& vertices = *path->streams().vertexPrimary;
  // The four corners are the last vertices of the block, so counting back from its end finds them
  // without knowing how much the batch itself took.
  const uint32_t first = vertices.lastSize() / stride - 4;
  // Unlike processed(), this uses the program's own stride, since the texture sets make a vertex
  // longer than 16 bytes.
  const auto at = [&](uint32_t v, uint32_t offset) {
    std::array<float, 2> pair;
    std::memcpy(pair.data(), vertices.block() + size_t{v} * stride + offset, sizeof pair);
    return pair;
  };
  // Top left, bottom left, top right, bottom right: s from 0 to a half, t from 1 at the bottom to 0 at the top.
  constexpr std::array<float, 2> kCoordinates[4] = {{0, 0}, {0, 1}, {0.5f, 0}, {0.5f, 1}};
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(at(first + c, replaced), kCoordinates[c]) << c;
    // The program copies v0 here, and for vertex 0 its y is -0.05 times 0, a negative zero, which
    // compares equal to 0.
    EXPECT_EQ(at(first + c, kept), (std::array<float, 2>{0, 0})) << c << ": the program's own value";
  }
}

}  // namespace
}  // namespace vek::jit
