#include "jit/draw/batch_stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/device_fixture.h"
#include "device/hw_context.h"

namespace vek::jit {
namespace {

using StreamBufferTest = DeviceTest;

constexpr uint32_t kMegabyte = 0x100000;

TEST_F(StreamBufferTest, AppendsKeepFourBytesFree) {
  auto buffer = DeviceStreamBuffer::Create(kMegabyte, *context);
  ASSERT_TRUE(buffer);
  ASSERT_TRUE(buffer->reserve(kMegabyte - 100));
  EXPECT_FALSE(buffer->append(97));
  EXPECT_EQ(buffer->append(96), kMegabyte - 100);
  EXPECT_FALSE(buffer->append(1));
  EXPECT_EQ(buffer->lastSize(), kMegabyte - 4);
}

TEST_F(StreamBufferTest, AFullPrimarySendsTheBatchToTheOverflowBuffer) {
  auto primary = DeviceStreamBuffer::Create(kMegabyte, *context);
  std::unique_ptr<StreamBuffer> overflow;
  StreamFlags flags;
  ASSERT_TRUE(primary->reserve(kMegabyte - 16));
  EXPECT_EQ(ReserveOutputStreamSpace(6, *primary, overflow, *context, kMegabyte, flags), kMegabyte - 16);
  EXPECT_EQ(primary->lastSize(), kMegabyte - 8);  // 6 bytes take a whole word more
  EXPECT_FALSE(flags.newBlock);

  EXPECT_EQ(ReserveOutputStreamSpace(64, *primary, overflow, *context, kMegabyte, flags), 0u);
  ASSERT_TRUE(overflow);
  EXPECT_TRUE(flags.onOverflow && flags.overflowUsed && flags.newBlock);
  EXPECT_EQ(ReserveOutputStreamSpace(32, *primary, overflow, *context, kMegabyte, flags), 64u);
  EXPECT_FALSE(flags.newBlock);

  // The list callback draws from the primary again; the next block in the overflow must be bound anew.
  flags.onOverflow = false;
  EXPECT_EQ(ReserveOutputStreamSpace(32, *primary, overflow, *context, kMegabyte, flags), 96u);
  EXPECT_TRUE(flags.newBlock && flags.onOverflow);
}

TEST_F(StreamBufferTest, ABufferTakesItsFirstBlockAgainOnlyAfterTheGpuHasReadIt) {
  auto buffer = DeviceStreamBuffer::Create(kMegabyte, *context);
  std::byte* first = buffer->block();
  ASSERT_TRUE(buffer->reserve(kMegabyte - 4));
  ASSERT_TRUE(buffer->reserve(kMegabyte - 4));  // the second block
  std::byte* second = buffer->block();
  EXPECT_NE(second, first);
  ASSERT_TRUE(buffer->reserve(kMegabyte - 4));  // the first block again, once its stamp has passed
  EXPECT_EQ(buffer->block(), first);
  EXPECT_TRUE(context->tryFlushToStamp(context->stamps().submit - 1));
  // A block bigger than the one given up replaces it.
  ASSERT_TRUE(buffer->reserve(2 * kMegabyte));
  EXPECT_GE(buffer->capacity(), 2 * kMegabyte + 4);
  std::memset(buffer->block(), 0xAB, 2 * kMegabyte);
}

TEST_F(StreamBufferTest, StagedVerticesMoveIntoTheVertexPrimary) {
  SoftVapStreamState streams;
  streams.initialized = true;
  streams.staging = true;
  streams.vertexPrimary = DeviceStreamBuffer::Create(kMegabyte, *context);
  streams.stagingBuffer = std::make_unique<HostStreamBuffer>();
  ASSERT_TRUE(streams.stagingBuffer->reserve(12));
  std::memcpy(streams.stagingBuffer->block(), "twelve bytes", 12);
  const std::optional<uint32_t> more = streams.stagingBuffer->append(1000);  // a processor buffer grows
  ASSERT_EQ(more, 12u);
  std::memset(streams.stagingBuffer->block() + 12, 7, 1000);
  EXPECT_EQ(streams.currentVertexBuffer(), streams.stagingBuffer.get());

  ASSERT_TRUE(FlushOutputStream(streams));
  EXPECT_EQ(std::memcmp(streams.vertexPrimary->block(), "twelve bytes", 12), 0);
  EXPECT_EQ(streams.vertexPrimary->block()[1011], std::byte{7});

  // Copies staged after a draw follow the vertices already moved, in the same block: the numbers that the earlier draws
  // used still name the same vertices. The staged vertices stay readable where they were before the buffer grew.
  const std::byte* drawnFrom = streams.vertexPrimary->block();
  const std::byte* stagedAt = streams.stagingBuffer->block();
  const std::optional<uint32_t> copies = streams.stagingBuffer->append(0x10000);
  ASSERT_EQ(copies, 1012u);
  std::memset(streams.stagingBuffer->block() + 1012, 9, 0x10000);
  EXPECT_EQ(std::memcmp(stagedAt, "twelve bytes", 12), 0);
  ASSERT_TRUE(FlushOutputStream(streams));
  EXPECT_EQ(streams.vertexPrimary->block(), drawnFrom);
  EXPECT_EQ(streams.vertexPrimary->block()[1012 + 0x10000 - 1], std::byte{9});
  EXPECT_EQ(streams.vertexPrimary->lastSize(), 1012 + 0x10000);
  ASSERT_TRUE(FlushOutputStream(streams));  // nothing new
  EXPECT_EQ(streams.vertexPrimary->block(), drawnFrom);

  // A batch that starts again stages from the first byte and moves into a block of its own.
  streams.stagingBuffer->reset();
  streams.stagedBytesMoved = 0;
  ASSERT_TRUE(streams.stagingBuffer->reserve(16));
  ASSERT_TRUE(FlushOutputStream(streams));
  EXPECT_NE(streams.vertexPrimary->block(), drawnFrom);
  ReleaseStreamState(streams);
  EXPECT_FALSE(streams.vertexPrimary);
}

// Once the process's stream buffers hold 64 MB, a new one gets 1 MB whatever it asks for.
TEST_F(StreamBufferTest, PastSixtyFourMegabytesANewBufferHasOne) {
  std::vector<std::unique_ptr<DeviceStreamBuffer>> held;
  while (DeviceStreamBuffer::TotalBytes() < 64 * kMegabyte) {
    held.push_back(DeviceStreamBuffer::Create(8 * kMegabyte, *context));
    ASSERT_TRUE(held.back());
    ASSERT_EQ(held.back()->capacity(), 8 * kMegabyte);
  }
  const auto late = DeviceStreamBuffer::Create(4 * kMegabyte, *context);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->capacity(), kMegabyte);
  held.clear();
  EXPECT_EQ(DeviceStreamBuffer::Create(4 * kMegabyte, *context)->capacity(), 4 * kMegabyte);
}

}  // namespace
}  // namespace vek::jit
