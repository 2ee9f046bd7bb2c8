/*
 * Checks the callbacks through which a finished batch is drawn: index runs are copied into the
 * index stream, clipped polygons append their own vertices and fan, and selection records depths
 * instead of drawing. SetUp reserves the batch's space in both streams and points the batch at
 * fixture members, which it only borrows. The tests then compare the stream bytes and the
 * selection hit, without looking at pixels.
 */
#include "jit/draw/output_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/device_fixture.h"
#include "device/hw_context.h"
#include "jit/draw/batch_stream_buffer.h"
#include "jit/draw/render_copy.h"

namespace vek::jit {
namespace {

constexpr uint32_t kStride = 20;

class OutputCallbacksTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    streams.initialized = true;
    streams.owner = context.get();
    streams.vertexPrimary = DeviceStreamBuffer::Create(0x100000, *context);
    streams.indexPrimary = DeviceStreamBuffer::Create(0x100000, *context);
    ASSERT_TRUE(streams.vertexPrimary->reserve(4 * kStride));
    ASSERT_TRUE(streams.indexPrimary->reserve(64));
    // The fill pattern makes an index that was never written show up as 0xCDCD.
    std::memset(streams.indexPrimary->block(), 0xCD, 64);
    for (uint32_t v = 0; v < 4; ++v) {
      // Only the last vertex is at another depth, so a hit shows whether it took part.
      const float position[4] = {0, 0, v == 3 ? 1.0f : 0.0f, 1};  // depths 0.5, 0.5, 0.5, 1.0
      std::memcpy(vertices.data() + v * kStride, position, sizeof position);
    }
    batch = {.hardware = context.get(),
             .streams = &streams,
             .source = &source,
             .indexType = hw::HwIndexType::Index16,
             .written = reinterpret_cast<const std::byte*>(written),
             .indexBlock = streams.indexPrimary->block(),
             .copy = &copy,
             .selection = &hit,
             .vertices = vertices.data(),
             .stride = kStride};
  }
  void TearDown() override {
    // The stream buffers were created on the context, so they are released before the base tears
    // it down.
    ReleaseStreamState(streams);
    DeviceTest::TearDown();
  }

  uint16_t indexAt(const std::byte* block, uint32_t i) const {
    uint16_t value;
    std::memcpy(&value, block + 2 * i, 2);
    return value;
  }

  SoftVapStreamState streams;
  SoftVapRenderCopy copy;
  VertexSource source;
  device::SoftwareSelectionHit hit;
  std::array<std::byte, 4 * kStride> vertices{};
  const uint16_t written[8] = {0, 1, 2, 1, 2, 3, 3, 0};
  SoftVapBatchOutput batch;
};

TEST_F(OutputCallbacksTest, RunsCopyTheirIndicesIntoTheIndexStream) {
  struct Case {
    uint32_t type, offset, count, copied;
  };
  // The offset is in bytes and the count in primitives, with one index each for type 3, two for
  // type 1 and three for type 0. Offset 2 thus starts at index 1, and the run lands at the same
  // offset in the stream.
  const Case kCases[] = {{3, 2, 3, 3}, {1, 0, 3, 6}, {0, 0, 2, 6}, {0, 0, 0, 0}};
  for (const Case& c : kCases) {
    std::memset(streams.indexPrimary->block(), 0xCD, 64);
    DrawPrimitiveList(&batch, c.type, c.offset, c.count);
    for (uint32_t i = 0; i < 8; ++i) {
      const bool inside = i >= c.offset / 2 && i < c.offset / 2 + c.copied;
      EXPECT_EQ(indexAt(streams.indexPrimary->block(), i), inside ? written[i] : 0xCDCD) << c.type << " " << i;
    }
  }
  EXPECT_FALSE(hit.hit);
}

TEST_F(OutputCallbacksTest, SelectionDrawsNothingAndKeepsTheDepths) {
  batch.selecting = true;
  DrawPrimitiveList(&batch, 0, 0, 1);  // vertices 0, 1, 2
  EXPECT_EQ(hit, (device::SoftwareSelectionHit{true, 2147482500, 2147482500}));
  // The hit is kept between calls: vertex 3 raises the maximum, while the minimum from the
  // triangle before stays.
  DrawClippedPolygon(&batch, vertices.data() + kStride, 0, 3, kStride, 0, 0, 0);  // vertices 1, 2, 3
  EXPECT_EQ(hit, (device::SoftwareSelectionHit{true, 2147482500, 4294965000}));
  EXPECT_EQ(indexAt(streams.indexPrimary->block(), 0), 0xCDCD);
}

TEST_F(OutputCallbacksTest, ClippedPolygonsBringTheirOwnVerticesAndFans) {
  // A polygon without vertices reserves nothing, so the last size is still the one from SetUp.
  DrawClippedPolygon(&batch, vertices.data(), 0, 0, kStride, 0, 0, 0);
  EXPECT_EQ(streams.vertexPrimary->lastSize(), 4 * kStride);

  DrawClippedPolygon(&batch, vertices.data(), 0, 4, kStride, 0xF, 0xF, 0);
  // Appended behind the batch's own four vertices, so numbered from 4 on.
  EXPECT_EQ(streams.vertexPrimary->lastSize(), 8 * kStride);
  EXPECT_EQ(std::memcmp(streams.vertexPrimary->block() + 4 * kStride, vertices.data(), 4 * kStride), 0);
  // The fan's indices follow the 64 bytes that SetUp reserved for the batch.
  const std::byte* fan = streams.indexPrimary->block() + 64;
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(indexAt(fan, i), 4 + i) << i;
}

}  // namespace
}  // namespace vek::jit
