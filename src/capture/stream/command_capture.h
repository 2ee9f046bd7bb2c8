#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/private_heap.h"
#include "gl/vertex/stream/vertex_stream_buffer.h"

namespace vek::device {
class GpuBufferStorage;
class GpuHeap;
}  // namespace vek::device

namespace vek::gl {
struct DriverContext;
}  // namespace vek::gl

namespace vek::capture {

struct CaptureReplayRecord;

/// The three command streams of a context whose blocks a capture keeps: the vertex stream, the index lists and the
/// constant stream.
enum class CommandStream : uint8_t { Vertices, IndexLists, Constants };
inline constexpr size_t kCommandStreamCount = 3;

/// One block that a command stream filled while a frame was captured: a copy for the processor, from the record's
/// command heap, and once the stream handed it over, a copy in GPU memory for the replay to draw from.
struct CapturedCommandBlock {
  CapturedCommandBlock();
  ~CapturedCommandBlock();

  CapturedCommandBlock* next = nullptr;
  CommandStream stream = CommandStream::Vertices;
  std::unique_ptr<device::GpuBufferStorage> gpuMemory;
  /// The GPU copy, or for the capture's own vertex data the block that it lies in.
  gl::GpuLocation gpuAddress;
  /// The size asked for until the hand-over, then the used bytes rounded up to 4.
  size_t size = 0;
  std::byte* cpuCopy = nullptr;
};

/// The record's hold on the command streams while a frame is captured.
struct CommandCapture {
  CommandCapture();
  ~CommandCapture();

  /// Holds every processor copy; null until the first.
  std::unique_ptr<PrivateHeap> commandHeap;
  /// The streams write into captured blocks.
  bool commandRedirect = false;
  /// The GPU copies of handed-over blocks come from blocks of 1 MB.
  std::unique_ptr<device::GpuHeap> stagingBuffer1M;
  CapturedCommandBlock* head = nullptr;
  CapturedCommandBlock* tail = nullptr;
  /// The block each stream fills.
  std::array<CapturedCommandBlock*, kCommandStreamCount> currentBlock{};
  /// The sequential indices of the captured draws, which a vertex descriptor also names for "no index buffer".
  CapturedCommandBlock* vertexDataBlock = nullptr;
  /// The heap of processor copies grows no larger than this; 0 for no bound.
  size_t heapLimit = 0;
};

/// The sum of the three amounts of memory that the kernel reports free; 0 when it does not answer.
uint64_t QueryDeviceMemory(gl::DriverContext& context);

/// True when the streams could be redirected; false leaves the capture unable to start.
bool PrepareCaptureBuffers(CaptureReplayRecord& record);
bool BeginCommandCapture(CaptureReplayRecord& record);
/// True when every stream could hand its block over.
bool EndCommandCapture(CaptureReplayRecord& record);
/// Drops everything captured and redirects the streams again.
bool RestartCommandCapture(CaptureReplayRecord& record);
/// Frees the copies of every captured block but those that a stream still writes.
void FreeCommandBlocks(CaptureReplayRecord& record);
void ReleaseCommandCapture(CaptureReplayRecord& record);
/// For a record that goes while the streams write into it: they get their own memory and callbacks back at once.
void DetachCommandStreams(CaptureReplayRecord& record);
/// The `ChunkEndMarker` of a hand-over of the vertex stream. False when no token could be had.
bool MarkCommandBufferFlush(CaptureReplayRecord& record);

gl::StreamBuffer& StreamOf(gl::DriverContext& context, CommandStream stream);

}  // namespace vek::capture
