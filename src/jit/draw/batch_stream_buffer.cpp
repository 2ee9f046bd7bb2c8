#include "jit/draw/batch_stream_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/bits.h"
#include "device/hw_context.h"
#include "device/resource/resource_ops.h"

namespace vek::jit {

using device::HwContext;

namespace {

/// Once the process's stream buffers hold this much, new ones get only `kCrowdedBytes`.
constexpr uint64_t kCrowdedTotal = 0x4000000;
constexpr uint32_t kCrowdedBytes = 0x100000;
/// Under memory pressure a request is halved, but not below this.
constexpr uint32_t kSmallestBlock = 0x80001;

std::atomic<uint64_t> gDeviceStreamBytes{0};

}  // namespace

std::optional<uint32_t> StreamBuffer::append(uint32_t bytes) {
  if (!fits(bytes)) return std::nullopt;
  lastSize_ += bytes;
  return std::exchange(length_, length_ + bytes);
}

void StreamBuffer::attach(HwContext&) {}

bool StreamBuffer::reserve(uint32_t size) {
  position_ += lastSize_;
  lastSize_ = length_ = 0;
  // A block that does not fit is refused even after the buffer grew, so that no writer goes past its end.
  if (!fits(size) && !(grow(std::max(size + 4, capacity_)) && fits(size))) return false;
  lastSize_ = length_ = size;
  return true;
}

std::optional<uint32_t> HostStreamBuffer::append(uint32_t bytes) {
  if (!fits(bytes) && !grow(lastSize_ + bytes + 4)) return std::nullopt;
  return StreamBuffer::append(bytes);
}

void HostStreamBuffer::reset() {
  restart();
  replaced_.clear();
}

bool HostStreamBuffer::grow(uint32_t size) {
  // Processor memory keeps its contents and its blocks where they are.
  const uint64_t capacity = uint64_t{position_} + size;
  if (capacity > UINT32_MAX) return false;
  if (capacity <= storage_.size()) {
    capacity_ = static_cast<uint32_t>(std::max<uint64_t>(capacity, capacity_));
    return true;
  }
  // The memory at least doubles: a batch that appends its triangles one by one would otherwise keep a copy a little
  // larger than the one before for each of them.
  std::vector<std::byte> larger;
  try {
    larger.resize(std::max<uint64_t>(capacity, std::min<uint64_t>(uint64_t{storage_.size()} * 2, UINT32_MAX)));
    replaced_.reserve(replaced_.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!storage_.empty()) {
    std::memcpy(larger.data(), storage_.data(), storage_.size());
    replaced_.push_back(std::move(storage_));
  }
  storage_ = std::move(larger);
  memory_ = storage_.data();
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

std::unique_ptr<DeviceStreamBuffer> DeviceStreamBuffer::Create(uint32_t size, HwContext& owner) {
  std::unique_ptr<DeviceStreamBuffer> buffer(new DeviceStreamBuffer(owner));
  if (gDeviceStreamBytes.load() >= kCrowdedTotal) size = kCrowdedBytes;
  return buffer->grow(size) ? std::move(buffer) : nullptr;
}

DeviceStreamBuffer::~DeviceStreamBuffer() {
  releaseBlock(current_);
  releaseBlock(previous_);
}

uint64_t DeviceStreamBuffer::TotalBytes() { return gDeviceStreamBytes.load(); }

void DeviceStreamBuffer::attach(HwContext& owner) { owner_ = &owner; }

DeviceStreamBuffer::Block DeviceStreamBuffer::makeBlock(uint32_t size) {
  const auto tryMake = [&](uint32_t bytes) {
    Block block;
    block.resource = device::CreateHwResource(
        *owner_, {.kind = device::ResourceKind::Buffer, .pool = device::ResourcePool::PlainSystem},
        SurfaceFormat::Luminance8, {bytes});
    block.memory = block.resource ? block.resource->map(*owner_, device::MapMode::Persistent) : nullptr;
    if (!block.memory) return Block{};
    block.capacity = bytes;
    gDeviceStreamBytes += bytes;
    return block;
  };
  Block block = tryMake(size);
  if (!block.resource) {
    owner_->finish();
    block = tryMake(size);
  }
  // What the GPU has finished with is freed by now; ask for less until a block fits or the request gets too small.
  while (!block.resource) {
    owner_->finish();
    size /= 2;
    if (size <= lastSize_ || size < kSmallestBlock) break;
    block = tryMake(size);
  }
  return block;
}

void DeviceStreamBuffer::releaseBlock(Block& block) {
  if (!block.resource) return;
  block.resource->unmap(*owner_);
  gDeviceStreamBytes -= block.capacity;
  block = {};
}

bool DeviceStreamBuffer::grow(uint32_t size) {
  if (current_.resource && previous_.resource) {
    // The block given up last is written again only after the GPU has read it.
    owner_->flushToStamp(previousStamp_);
    if (previous_.capacity < size) {
      Block bigger = makeBlock(size);
      if (!bigger.resource) return false;
      releaseBlock(previous_);
      previous_ = std::move(bigger);
    }
    owner_->flush();
    std::swap(current_, previous_);
  } else {
    Block block = makeBlock(size);
    if (!block.resource) {
      // With no memory for a second block, the one there is is written again once the GPU has read all of it.
      if (!current_.resource || current_.capacity < size) return false;
      owner_->finish();
      restart();
      return true;
    }
    if (current_.resource) {
      owner_->flush();
      previous_ = std::exchange(current_, std::move(block));
    } else {
      current_ = std::move(block);
    }
  }
  previousStamp_ = owner_->stamps().submit;
  memory_ = current_.memory;
  capacity_ = current_.capacity;
  restart();
  return true;
}

SoftVapStreamState::~SoftVapStreamState() { ReleaseStreamState(*this); }

StreamBuffer* SoftVapStreamState::currentVertexBuffer() const {
  if (staging) return stagingBuffer.get();
  return vertex.onOverflow ? vertexOverflow.get() : vertexPrimary.get();
}

StreamBuffer* SoftVapStreamState::currentIndexBuffer() const {
  return index.onOverflow ? indexOverflow.get() : indexPrimary.get();
}

std::optional<uint32_t> ReserveOutputStreamSpace(uint32_t size, StreamBuffer& primary,
                                                 std::unique_ptr<StreamBuffer>& overflow, HwContext& owner,
                                                 uint32_t overflowSize, StreamFlags& flags) {
  size = AlignUp(size, 4u);
  const auto startOverflowBlock = [&]() -> std::optional<uint32_t> {
    flags.newBlock = true;
    if (!overflow->reserve(size)) return std::nullopt;
    return 0;
  };
  if (!flags.overflowUsed) {
    if (const std::optional<uint32_t> offset = primary.append(size)) {
      flags.newBlock = false;
      return offset;
    }
    if (!overflow) overflow = DeviceStreamBuffer::Create(overflowSize, owner);
    if (!overflow) return std::nullopt;
    flags.onOverflow = flags.overflowUsed = true;
    return startOverflowBlock();
  }
  flags.newBlock = !std::exchange(flags.onOverflow, true);
  if (const std::optional<uint32_t> offset = overflow->append(size)) return offset;
  return startOverflowBlock();
}

bool FlushOutputStream(SoftVapStreamState& state) {
  if (!state.staging) return true;
  const StreamBuffer& staged = *state.stagingBuffer;
  StreamBuffer& primary = *state.vertexPrimary;
  const uint32_t moved = state.stagedBytesMoved;
  if (moved != 0 && moved <= staged.lastSize() && primary.lastSize() == moved) {
    if (const std::optional<uint32_t> offset = primary.append(staged.lastSize() - moved)) {
      std::memcpy(primary.block() + *offset, staged.block() + moved, staged.lastSize() - moved);
      state.stagedBytesMoved = staged.lastSize();
      return true;
    }
  }
  if (!primary.reserve(staged.lastSize())) return false;
  std::memcpy(primary.block(), staged.block(), staged.lastSize());
  state.stagedBytesMoved = staged.lastSize();
  return true;
}

void ReleaseStreamState(SoftVapStreamState& state) {
  if (!state.initialized) return;
  for (auto* buffer :
       {&state.vertexPrimary, &state.vertexOverflow, &state.stagingBuffer, &state.indexPrimary, &state.indexOverflow})
    buffer->reset();
  state.expansion = {};
  state.gather = {};
  state.initialized = false;
}

}  // namespace vek::jit
