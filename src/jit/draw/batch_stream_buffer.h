// The buffers into which the software draws write processed vertices and indices for the GPU to read: processor
// memory for what is read back before it is drawn, and GPU buffers that alternate between two blocks, each written
// again only once the GPU has finished with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/ref.h"
#include "device/resource/hw_resource.h"

namespace vek::device {
class HwContext;
}  // namespace vek::device

namespace vek::jit {

/// A buffer whose writers reserve a block after the previous one, and may lengthen the current block.
class StreamBuffer {
 public:
  virtual ~StreamBuffer() = default;

  /// Lengthens the current block by `bytes`; the offset of them in the block, or none when they do not fit.
  virtual std::optional<uint32_t> append(uint32_t bytes);
  /// Makes `owner` the user of its memory.
  virtual void attach(device::HwContext& owner);
  /// Starts again from the first byte.
  virtual void reset() {}
  /// Room for at least `size` bytes from the current position, where a GPU buffer starts a block of its own at 0;
  /// false with the buffer unchanged.
  virtual bool grow(uint32_t size) = 0;

  /// A block of `size` bytes after the current one, growing when it does not fit; false when there is no room.
  bool reserve(uint32_t size);

  std::byte* block() const { return memory_ + position_; }
  uint32_t position() const { return position_; }
  uint32_t lastSize() const { return lastSize_; }
  uint32_t length() const { return length_; }
  uint32_t capacity() const { return capacity_; }
  virtual device::HwResource* resource() const { return nullptr; }

 protected:
  /// Keeps 4 bytes at the end free, as the writers may store a word past a block.
  bool fits(uint64_t bytes) const { return uint64_t{position_} + lastSize_ + bytes + 4 <= capacity_; }
  void restart() { position_ = lastSize_ = length_ = 0; }

  std::byte* memory_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t lastSize_ = 0;
  uint32_t position_ = 0;
  uint32_t length_ = 0;
};

/// Processor memory, which grows when an append does not fit. The memory that a growth replaces stays readable until
/// the buffer starts again, for a batch's run and callbacks may still read its vertices where they were written.
class HostStreamBuffer final : public StreamBuffer {
 public:
  std::optional<uint32_t> append(uint32_t bytes) override;
  void reset() override;
  bool grow(uint32_t size) override;

 private:
  std::vector<std::byte> storage_;
  std::vector<std::vector<std::byte>> replaced_;
};

/// GPU buffers of the owner's: when the current one is full the previous one is taken again, after the GPU has
/// passed the stamp at which it was given up.
class DeviceStreamBuffer final : public StreamBuffer {
 public:
  /// Null when no buffer can be made.
  static std::unique_ptr<DeviceStreamBuffer> Create(uint32_t size, device::HwContext& owner);
  ~DeviceStreamBuffer() override;

  void attach(device::HwContext& owner) override;
  bool grow(uint32_t size) override;
  device::HwResource* resource() const override { return current_.resource.get(); }

  /// The bytes that every device stream buffer of the process holds.
  static uint64_t TotalBytes();

 private:
  struct Block {
    Ref<device::HwResource> resource;
    std::byte* memory = nullptr;
    uint32_t capacity = 0;
  };

  explicit DeviceStreamBuffer(device::HwContext& owner) : owner_(&owner) {}
  Block makeBlock(uint32_t size);
  void releaseBlock(Block& block);

  device::HwContext* owner_;
  Block current_;
  Block previous_;
  uint64_t previousStamp_ = 0;
};

/// Where one stream's reservations went in the current batch.
struct StreamFlags {
  bool onOverflow = false;  ///< The current block, and what the GPU draws from, are in the overflow buffer.
  bool overflowUsed = false;
  bool newBlock = false;  ///< The last reservation started a block, whose address must be bound again.
};

struct SoftVapStreamState {
  ~SoftVapStreamState();

  device::HwContext* owner = nullptr;
  bool initialized = false;
  StreamFlags vertex;
  StreamFlags index;
  bool staging = false;           ///< Processed vertices go to processor memory first.
  uint32_t stagedBytesMoved = 0;  ///< Of the staging block, into the vertex primary's current block.
  std::unique_ptr<StreamBuffer> vertexPrimary;
  std::unique_ptr<StreamBuffer> vertexOverflow;
  std::unique_ptr<StreamBuffer> stagingBuffer;
  std::unique_ptr<StreamBuffer> indexPrimary;
  std::unique_ptr<StreamBuffer> indexOverflow;
  std::vector<std::byte> expansion;
  std::vector<std::byte> gather;

  StreamBuffer* currentVertexBuffer() const;
  StreamBuffer* currentIndexBuffer() const;
};

inline constexpr uint32_t kVertexStreamBytes = 0x400000;
inline constexpr uint32_t kIndexStreamBytes = 0x80000;

/// Reserves `size` bytes, rounded up to whole words, in the primary or, once it is full, in the overflow buffer, which
/// it makes with `overflowSize` bytes when there is none. The offset of the bytes from the start of the block now
/// current; none when no buffer has room, and then nothing of the batch may be written.
std::optional<uint32_t> ReserveOutputStreamSpace(uint32_t size, StreamBuffer& primary,
                                                 std::unique_ptr<StreamBuffer>& overflow, device::HwContext& owner,
                                                 uint32_t overflowSize, StreamFlags& flags);

/// Moves the staged vertices into a block of the vertex primary, which then numbers them as the staging block does;
/// false when it has no room for them, and nothing was copied. What an earlier flush of the same staging block moved
/// stays where it went, and only what was staged since follows it.
bool FlushOutputStream(SoftVapStreamState& state);

void ReleaseStreamState(SoftVapStreamState& state);

}  // namespace vek::jit
