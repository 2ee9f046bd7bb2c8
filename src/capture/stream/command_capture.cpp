/*
 * Keeps copies of what a context's command streams write while a frame is captured, so that a
 * replay can draw from them. Redirecting installs two callbacks on each stream: one gives it a
 * captured block when it takes memory, the other trims that block and copies it to the GPU when
 * the stream hands it over. Starting, ending and restarting differ mainly in whether blocks are
 * released before or after the callbacks change, which decides whether their contents are kept.
 * Memory shortage is not returned to the streams but noted in the record's flags, after which no
 * new block is captured.
 */
#include "capture/stream/command_capture.h"

#include <cstring>

#include "base/bits.h"
#include "capture/capture_record.h"
#include "capture/stream/capture_pool.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"
#include "device/video_memory_info.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/meta/linear_copy.h"
#include "platform/memory.h"

namespace vek::capture {

using device::GpuBufferPtr;
using device::HwContext;
using gl::DriverContext;
using gl::StreamBuffer;

namespace {

// 32 MB, held against the sum that QueryDeviceMemory returns.
constexpr uint64_t kDeviceMemoryFloor = 0x2000000;
/// When system memory cannot be asked, this much in the pool is too much.
constexpr size_t kPoolBytesWithoutSystemMemory = 0x40000000;
// With 16 GB of physical memory, less than about 0.16 GB available counts as low.
constexpr double kLeastFreePhysicalShare = 0.01;
constexpr uint32_t kCopyBlockBytes = 0x100000;
constexpr float kCopyPriority = 0.5f;

// The first verdict stays: once a bit of kMemoryLow is set, later calls change nothing, so the
// flag tells which shortage came first.
void SetMemoryLow(CaptureReplayRecord& record, CaptureFlag flag) {
  if (!record.captureFlags.any(kMemoryLow)) record.captureFlags.set(flag);
}

/// Device memory short, the pool limit reached, or the system low on memory: the verdicts stop all further recording.
void WeighMemory(CaptureReplayRecord& record) {
  // A query that gets no answer yields 0, which lies below the floor, so it counts as a shortage
  // too.
  if (QueryDeviceMemory(record.context) < kDeviceMemoryFloor) SetMemoryLow(record, CaptureFlag::DeviceMemoryLow);
  const size_t poolBytes = PoolBytes();
  bool low;
  // A limit of 0 means no limit. A limit that is reached settles the matter without asking the
  // system; one that is not reached still leaves the system's own figures to decide.
  if (record.poolLimit != 0 && poolBytes >= record.poolLimit) {
    low = true;
  } else if (const std::optional<platform::SystemMemory> memory = platform::QuerySystemMemory()) {
    low = memory->availablePhysical < kLeastFreePhysicalShare * static_cast<double>(memory->totalPhysical) ||
          memory->availableVirtual < record.virtualMemoryShare * static_cast<double>(memory->totalVirtual);
  } else {
    low = poolBytes >= kPoolBytesWithoutSystemMemory;
  }
  if (low) SetMemoryLow(record, CaptureFlag::PoolMemoryLow);
}

// Appends at the tail, so the list keeps the order in which blocks were taken. Returns null when
// the allocation fails, with the list unchanged.
CapturedCommandBlock* AppendBlock(CommandCapture& commands, CommandStream stream, size_t size) {
  auto* block = new (std::nothrow) CapturedCommandBlock;
  if (!block) return nullptr;
  block->stream = stream;
  block->size = size;
  (commands.tail ? commands.tail->next : commands.head) = block;
  commands.tail = block;
  return block;
}

// Walks the links rather than the blocks, so removing the head needs no case of its own. If the
// block was the only one, previous is still null and the tail becomes null along with the head. A
// block that is not in the list is left alone and not deleted.
void UnlinkBlock(CommandCapture& commands, CapturedCommandBlock* block) {
  CapturedCommandBlock** link = &commands.head;
  CapturedCommandBlock* previous = nullptr;
  while (*link && *link != block) link = &(previous = *link)->next;
  if (!*link) return;
  *link = block->next;
  if (commands.tail == block) commands.tail = previous;
  delete block;
}

// Takes block.size off the pool count, so the size must still be the one that was counted for this
// copy. Calling it again does nothing, because the pointer is cleared.
void FreeCpuCopy(CommandCapture& commands, CapturedCommandBlock& block) {
  if (!block.cpuCopy) return;
  CountPoolBytes(-static_cast<ptrdiff_t>(block.size));
  commands.commandHeap->free(std::exchange(block.cpuCopy, nullptr));
}

void FreeGpuCopy(HwContext& hw, CapturedCommandBlock& block) {
  if (!block.gpuMemory) return;
  // The size has to be read before the next statement moves the buffer away.
  CountGpuBytes(-static_cast<ptrdiff_t>(block.gpuMemory->size()));
  device::RetireGpuBuffer(hw, std::move(block.gpuMemory));
  block.gpuAddress = {};
}

/// A stream's block is about to be taken: while the frame is recorded, its writers fill a block of the capture's.
bool CaptureAllocate(CaptureReplayRecord& record, CommandStream which, StreamBuffer& stream, uint32_t size) {
  CommandCapture& commands = record.commands;
  CapturedCommandBlock*& current = commands.currentBlock[static_cast<size_t>(which)];
  // Cleared first, so that each early return below leaves the stream without a captured block, and
  // CaptureSubmit then has nothing to do for it.
  current = nullptr;
  if (record.captureFlags.any(kMemoryLow)) {
    stream.setFixedCpuBuffer(nullptr);
    return true;
  }
  // Memory is weighed only when the vertex stream takes a block; the other two streams go by the
  // flags that this left.
  if (which == CommandStream::Vertices) WeighMemory(record);
  if (record.captureFlags.any(kMemoryLow)) return true;

  CapturedCommandBlock* block = AppendBlock(commands, which, size);
  if (!block) {
    SetMemoryLow(record, CaptureFlag::PoolMemoryLow);
    return true;
  }
  // The constant stream's blocks are copied when they are handed over, and need no memory of the capture's before.
  if (which != CommandStream::Constants) {
    if (!commands.commandHeap) commands.commandHeap = std::make_unique<PrivateHeap>(commands.heapLimit);
    block->cpuCopy = static_cast<std::byte*>(commands.commandHeap->allocate(size));
    if (!block->cpuCopy) {
      // The block is taken out again, so the list holds no entry for memory that was never given
      // to the stream.
      UnlinkBlock(commands, block);
      SetMemoryLow(record, CaptureFlag::PoolMemoryLow);
      return true;
    }
    CountPoolBytes(static_cast<ptrdiff_t>(size));
    stream.setFixedCpuBuffer(block->cpuCopy);
  }
  // Set last, once the block has all it needs. From here CaptureSubmit will find it.
  current = block;
  return true;
}

/// The copy is made in memory that the processor writes, when there is room: a copy through the GPU would need commands
/// of its own while the streams are changing hands.
GpuBufferPtr CopyToGpu(CaptureReplayRecord& record, std::span<const std::byte> bytes) {
  HwContext& hw = *record.context.hw;
  device::GpuHeap& heap = *record.commands.stagingBuffer1M;
  // The buffer is rounded up but only the given bytes are copied: 10 bytes take a buffer of 12,
  // and the last 2 are not written.
  const size_t size = AlignUp(bytes.size(), size_t{4});
  if (GpuBufferPtr storage = heap.allocate(hw, device::UsageClass::System, size, kCopyPriority)) {
    if (std::byte* memory = storage->map(hw, device::MapMode::Persistent)) {
      std::memcpy(memory, bytes.data(), bytes.size());
      return storage;
    }
  }
  // Reached when the system buffer could not be allocated or not be mapped. A failed write drops
  // this buffer as well, so the caller gets either a filled buffer or null.
  GpuBufferPtr storage = heap.allocate(hw, device::UsageClass::Anywhere, size, kCopyPriority);
  if (storage && !gl::WriteGpuStorage(record.context, *storage, 0, bytes)) storage.reset();
  return storage;
}

/// A stream hands its block over: what it wrote is trimmed and copied into GPU memory for the replay.
bool CaptureSubmit(CaptureReplayRecord& record, CommandStream which, StreamBuffer& stream) {
  CommandCapture& commands = record.commands;
  CapturedCommandBlock* block = commands.currentBlock[static_cast<size_t>(which)];
  // Nothing is kept when the capture has no block for the stream, or when the stream has no block
  // or wrote nothing into it.
  if (!block || !stream.hasBlock() || stream.used() == 0) return true;
  // Only the vertex stream's hand-over leaves a marker among the tokens. When no token can be had
  // for it, recording stops as for a full pool, but this block is still copied.
  if (which == CommandStream::Vertices && !MarkCommandBufferFlush(record))
    SetMemoryLow(record, CaptureFlag::PoolMemoryLow);
  // What the writers put in the capture's memory reaches the stream's own before the copy moves.
  stream.sendWritten();
  // Read after sendWritten. If 101 bytes of a 4096-byte block were used, size becomes 104 and a
  // successful trim changes the pool count by 104 - 4096 = -3992.
  const uint32_t used = stream.used();
  const size_t size = AlignUp(used, 4u);
  if (block->cpuCopy) {
    if (void* trimmed = commands.commandHeap->reallocate(block->cpuCopy, size)) {
      CountPoolBytes(static_cast<ptrdiff_t>(size) - static_cast<ptrdiff_t>(block->size));
      block->cpuCopy = static_cast<std::byte*>(trimmed);
      // Trimming may move the copy, so the stream has to be given the new address; the old one is
      // no longer valid.
      stream.setFixedCpuBuffer(block->cpuCopy);
    } else {
      SetMemoryLow(record, CaptureFlag::PoolMemoryLow);
    }
  }
  block->size = size;

  block->gpuMemory = commands.stagingBuffer1M ? CopyToGpu(record, {stream.data(), used}) : nullptr;
  if (block->gpuMemory) {
    CountGpuBytes(static_cast<ptrdiff_t>(block->gpuMemory->size()));
    block->gpuAddress = {&block->gpuMemory->resource(), block->gpuMemory->offset()};
  } else {
    SetMemoryLow(record, CaptureFlag::DeviceMemoryLow);
    // Without a GPU copy of this block the replay would lack part of its data, so the copies of
    // all blocks are given up, not just this one. FreeCommandBlocks keeps the list entries and any
    // processor copy that a stream still writes, which is why it can be called in the middle of a
    // hand-over.
    record.disableRequested = true;
    FreeCommandBlocks(record);
  }
  return true;
}

// The callbacks hold a reference to the record, whose address is also the key by which they are
// removed. The record must therefore stay where it is until RemoveCaptureCallbacks or
// DetachCommandStreams has run.
void InstallCaptureCallbacks(CaptureReplayRecord& record) {
  for (size_t i = 0; i < kCommandStreamCount; ++i) {
    const auto which = static_cast<CommandStream>(i);
    StreamOf(record.context, which)
        .redirect(&record,
                  {.preAcquire = [&record, which](StreamBuffer& s,
                                                  uint32_t size) { return CaptureAllocate(record, which, s, size); },
                   .preRelease = [&record, which](StreamBuffer& s) { return CaptureSubmit(record, which, s); }});
  }
}

/// Takes the capture's hooks out of every stream, wherever they lie among those of others who redirect the streams.
void RemoveCaptureCallbacks(CaptureReplayRecord& record) {
  for (size_t i = 0; i < kCommandStreamCount; ++i)
    StreamOf(record.context, static_cast<CommandStream>(i)).endRedirect(&record);
}

/// Hands every stream's block over. False when one of them refuses.
bool ReleaseStreams(CaptureReplayRecord& record) {
  // Combined with &= rather than &&, so the remaining streams are still released after one has
  // refused.
  bool released = true;
  for (size_t i = 0; i < kCommandStreamCount; ++i)
    released &= StreamOf(record.context, static_cast<CommandStream>(i)).release();
  return released;
}

/// The streams change their memory, which an open primitive of the immediate-mode batch must not notice.
template <class Change>
bool ChangeStreams(CaptureReplayRecord& record, Change&& change) {
  DriverContext& context = record.context;
  gl::FlushPendingWork(context);
  // Stays false unless carryOpenVertices runs the change.
  bool result = false;
  context.batch.carryOpenVertices([&] { result = change(); });
  return result;
}

/// While the frame is recorded, draws that follow each other are combined as far as they can be.
void RedirectStreams(CaptureReplayRecord& record) {
  InstallCaptureCallbacks(record);
  record.context.emission.setCaptureLimits(true);
  // Marks the arrays for validation again, now that the streams are redirected.
  record.context.pendingValidation.set(gl::Validation::Arrays);
}

}  // namespace

CapturedCommandBlock::CapturedCommandBlock() = default;
CapturedCommandBlock::~CapturedCommandBlock() = default;

CommandCapture::CommandCapture() = default;

/// What the context's teardown left: the streams are gone by now, so only the memory is given back.
CommandCapture::~CommandCapture() {
  // The processor copies are only taken off the count here: they lie in commandHeap, which is
  // destroyed with the other members after this body. The GPU copies go with their blocks, without
  // a hardware context to retire them through.
  while (CapturedCommandBlock* block = head) {
    head = block->next;
    if (block->cpuCopy) CountPoolBytes(-static_cast<ptrdiff_t>(block->size));
    if (block->gpuMemory) CountGpuBytes(-static_cast<ptrdiff_t>(block->gpuMemory->size()));
    delete block;
  }
  // Not part of the list, so it is deleted on its own; ReleaseCommandCapture does the same.
  delete vertexDataBlock;
}

StreamBuffer& StreamOf(DriverContext& context, CommandStream stream) {
  switch (stream) {
    case CommandStream::Vertices: return context.emission.vertices;
    case CommandStream::IndexLists: return context.emission.indexLists;
    case CommandStream::Constants: break;
  }
  return context.emission.fetch.constantStream();
}

uint64_t QueryDeviceMemory(DriverContext& context) {
  const std::optional<device::VideoMemoryInfo> info =
      device::QueryVideoMemoryInfo(*context.hw, device::VideoMemoryKind::TotalAndFree);
  if (!info) return 0;
  return info->free.system + info->free.visibleVideo + info->free.hiddenVideo;
}

// Can be called again: the block and the heap are made only when absent, while the address of the
// sequential indices is fetched each time. What was made before a failure stays in the record
// until ReleaseCommandCapture or the destructor.
bool PrepareCaptureBuffers(CaptureReplayRecord& record) {
  CommandCapture& commands = record.commands;
  DriverContext& context = record.context;
  if (!commands.vertexDataBlock && !(commands.vertexDataBlock = new (std::nothrow) CapturedCommandBlock)) return false;
  if (!commands.stagingBuffer1M)
    commands.stagingBuffer1M = std::make_unique<device::GpuHeap>(
        context.hw->device(), device::GpuHeapOptions{.blockSize = kCopyBlockBytes, .persistentMap = true});
  commands.vertexDataBlock->gpuAddress = context.emission.captureSequentialIndices();
  if (!commands.vertexDataBlock->gpuAddress.buffer) return false;
  return BeginCommandCapture(record);
}

bool BeginCommandCapture(CaptureReplayRecord& record) {
  CommandCapture& commands = record.commands;
  if (commands.commandRedirect) return true;
  commands.commandRedirect = true;
  return ChangeStreams(record, [&] {
    // Released before the callbacks are installed, so that what was written before the capture is
    // not taken into it.
    bool ok = ReleaseStreams(record);
    RedirectStreams(record);
    // acquire() stands first so that the constant stream gets a block even when a release failed;
    // with ok in front it would be skipped.
    return record.context.emission.fetch.constantStream().acquire() && ok;
  });
}

bool EndCommandCapture(CaptureReplayRecord& record) {
  CommandCapture& commands = record.commands;
  if (!commands.commandRedirect) return true;
  const bool ok = ChangeStreams(record, [&] {
    // The reverse of the order at the start: the callbacks are still installed here, so the last
    // blocks pass through CaptureSubmit and get their GPU copies.
    const bool released = ReleaseStreams(record);
    RemoveCaptureCallbacks(record);
    return released;
  });
  // The blocks stay in the list for the replay; only the streams' claims on them end.
  commands.currentBlock = {};
  record.context.emission.setCaptureLimits(false);
  commands.commandRedirect = false;
  return ok;
}

bool RestartCommandCapture(CaptureReplayRecord& record) {
  CommandCapture& commands = record.commands;
  const bool acquired = ChangeStreams(record, [&] {
    // What the streams wrote into the capture's memory still reaches their own blocks, but is not kept.
    if (commands.commandRedirect) RemoveCaptureCallbacks(record);
    // With the callbacks gone, CaptureSubmit does not run for these blocks, and no copy or marker
    // is made of them. The streams must let go of the capture's memory before the loop below frees
    // it. A refusal is not reported.
    ReleaseStreams(record);
    HwContext& hw = *record.context.hw;
    while (CapturedCommandBlock* block = commands.head) {
      FreeCpuCopy(commands, *block);
      FreeGpuCopy(hw, *block);
      commands.head = block->next;
      delete block;
    }
    // The loop leaves head null but not these pointers, which would otherwise still name deleted
    // blocks.
    commands.tail = nullptr;
    commands.currentBlock = {};
    RedirectStreams(record);
    return record.context.emission.fetch.constantStream().acquire();
  });
  commands.commandRedirect = true;
  return acquired;
}

// Frees only the copies and keeps the entries, since currentBlock may still point at them. Streams
// are asked about use only while they are redirected; after EndCommandCapture every processor copy
// goes.
void FreeCommandBlocks(CaptureReplayRecord& record) {
  CommandCapture& commands = record.commands;
  HwContext& hw = *record.context.hw;
  for (CapturedCommandBlock* block = commands.head; block; block = block->next) {
    bool inUse = false;
    for (size_t i = 0; commands.commandRedirect && i < kCommandStreamCount; ++i) {
      const StreamBuffer& stream = StreamOf(record.context, static_cast<CommandStream>(i));
      inUse |= stream.writesFixedCpuBuffer() && stream.data() == block->cpuCopy;
    }
    if (!inUse) FreeCpuCopy(commands, *block);
    FreeGpuCopy(hw, *block);
  }
}

void DetachCommandStreams(CaptureReplayRecord& record) {
  if (!record.commands.commandRedirect) return;
  for (size_t i = 0; i < kCommandStreamCount; ++i) {
    StreamBuffer& stream = StreamOf(record.context, static_cast<CommandStream>(i));
    // Must come before the fixed buffer is taken away: what the writers put there has not reached
    // the stream's own block yet.
    stream.sendWritten();
    stream.setFixedCpuBuffer(nullptr);
  }
  RemoveCaptureCallbacks(record);
  record.commands.commandRedirect = false;
}

// The order matters. The streams let go first, then the copies return to their heaps while the
// entries still name them, and only then are the entries and heaps destroyed. The staging heap is
// emptied through the hardware context before it is reset.
void ReleaseCommandCapture(CaptureReplayRecord& record) {
  CommandCapture& commands = record.commands;
  EndCommandCapture(record);
  FreeCommandBlocks(record);
  while (CapturedCommandBlock* block = commands.head) {
    commands.head = block->next;
    delete block;
  }
  commands.tail = nullptr;
  delete std::exchange(commands.vertexDataBlock, nullptr);
  commands.commandHeap.reset();
  if (commands.stagingBuffer1M) commands.stagingBuffer1M->empty(*record.context.hw);
  commands.stagingBuffer1M.reset();
  commands.currentBlock = {};
}

bool MarkCommandBufferFlush(CaptureReplayRecord& record) {
  Token* before = LastWrittenToken(record);
  // In these cases there is nothing to mark, which counts as success. A segment that already ends
  // in its end marker needs no further one.
  if (!before || IsUnsupported(record.primitiveFlags) || !record.capturing ||
      record.isMarker(*before, Marker::SegmentEnd))
    return true;
  DrawPacket* current = record.currentPacket;
  Token* cursor = record.streamCursor.pos;
  if (!record.captureFlags.any(CaptureFlag::InListExecution)) {
    // The segment holds a single token so far. With that token in slot 5 and the cursor at 6, the
    // token and its companion go to 6, the marker takes 5, and the cursor moves on.
    if (record.segmentStart == before) {
      if (current->arrayDraw && current->continuation) {
        record.captureFlags.set(CaptureFlag::ChunkMarkerLost);
        return true;
      }
      // The draw that is being recorded began at the token before: it moves behind the marker.
      *cursor = *before;
      record.companionOf(cursor) = record.companionOf(before);
      record.segmentStart = current->beginToken = cursor;
      record.writeMarker(before, Marker::ChunkEnd, current);
      return TakeNextToken(record);
    }
    // Looks at the packet before the current one. After an array draw no marker is written, and
    // the flag records that one is missing.
    auto packets = StreamCursor<DrawPacket>::At(record.packetList, current, record.logCursor.block);
    if (DrawPacket* previous = packets.previous(); previous && previous->arrayDraw) {
      record.captureFlags.set(CaptureFlag::ChunkMarkerLost);
      return true;
    }
  }
  record.writeMarker(cursor, Marker::ChunkEnd, current);
  return TakeNextToken(record);
}

}  // namespace vek::capture
