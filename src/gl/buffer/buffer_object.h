#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

#include "base/checked_size.h"
#include "context/names/gl_object.h"
#include "device/memory/gpu_heap.h"
#include "gl/state/gl_error.h"

namespace vek::gl {

/// A buffer object. Its bytes live in GPU memory only. Every method needs a `NamespaceSection`, and works through the
/// calling context, which may be any of the share group.
class BufferObject final : public context::GLObjectHeader {
 public:
  static constexpr context::ObjectKind kKind = context::ObjectKind::Buffer;

  uint64_t size() const { return size_; }
  GLenum usage() const { return usage_; }
  GLenum access() const { return access_; }
  /// Whether the application has mapped it. Draws of any context ask this without the object lock, and a mapping
  /// that the driver makes for a moment of its own does not count.
  bool isMapped() const { return mappedByApplication_.load(std::memory_order_acquire); }
  std::byte* mapPointer() const { return isMapped() ? mapPointer_ : nullptr; }
  /// Whether the bytes lie inside the buffer. Negative and overflowing numbers do not.
  bool contains(CheckedSize offset, CheckedSize bytes) const { return (offset + bytes).fitsIn(size_); }

  /// Where the GPU finds the bytes: `storage()->resource()` from `storage()->offset()` on. Null before glBufferData.
  device::GpuBufferStorage* storage() const { return storage_.get(); }
  /// For whoever has the GPU read or write the storage, so that a later mapping waits for that.
  void noteGpuUse() {
    fresh_ = false;
    noteNewData();
  }
  /// For whoever has the GPU write bytes of the buffer through a surface of its own over the storage: what the
  /// processor has kept of those bytes is out of date.
  void noteGpuWrite(device::HwContext& hw, uint64_t offset, uint64_t bytes);
  /// Moves on whenever the storage or its bytes may have changed, so that whoever keeps what it found in the buffer
  /// can tell that it still holds without the object lock. A draw reads it after marking its context recording, and
  /// new storage moves it on before the old is retired, so either the draw sees the change or the retirement sees the
  /// draw.
  uint64_t dataGeneration() const { return dataGeneration_.load(std::memory_order_seq_cst); }

  /// glBufferData. Storage of the same size is kept when there is data to fill it; without data it is always new, so
  /// that the next mapping need not wait. On failure the old contents stay.
  context::GlResult specify(const context::ContextLinks& context, device::GpuHeap& heap, uint64_t size,
                            const void* data, GLenum usage);
  /// Moves the storage into `heap`, if it lies in another and there is room.
  void migrate(const context::ContextLinks& context, device::GpuHeap& heap);

  /// Takes effect after the draws before it, without waiting for them.
  context::GlResult write(const context::ContextLinks& context, uint64_t offset, std::span<const std::byte> bytes);
  context::GlResult read(const context::ContextLinks& context, uint64_t offset, std::span<std::byte> bytes);

  /// The application's glMapBuffer: null when the buffer is mapped already, has no storage, or cannot be mapped.
  std::byte* map(const context::ContextLinks& context, GLenum access);
  /// False when what the mapping wrote could not reach the storage, whose contents are then undefined.
  bool unmap(const context::ContextLinks& context);

 private:
  friend class BufferMapping;

  void releaseStorage(const context::ContextLinks& context) override;
  std::byte* mapStorage(const context::ContextLinks& context, GLenum access);
  /// Byte `offset` of the buffer, for reading the `bytes` from there on: storage that the processor cannot reach has
  /// only those bytes copied out, rather than all of them.
  std::byte* mapStorageForReading(const context::ContextLinks& context, uint64_t offset, uint64_t bytes);
  bool unmapStorage(const context::ContextLinks& context);
  void replaceStorage(const context::ContextLinks& context, device::GpuBufferPtr storage);
  /// Storage is at most 4 GB.
  std::byte* mapThroughStaging(const context::ContextLinks& context, device::MapMode mode, uint32_t offset,
                               uint32_t bytes);
  /// Where there is no room for a staging copy: the bytes go both ways a piece at a time.
  std::byte* mapThroughProcessMemory(const context::ContextLinks& context, uint32_t offset, uint32_t bytes);
  /// Writes storage that the processor reaches with the processor, as a mapping would. False when it cannot map it.
  bool writeWithProcessor(const context::ContextLinks& context, uint64_t offset, std::span<const std::byte> bytes,
                          bool fresh);
  void discardMapping(const context::ContextLinks& context);
  void noteNewData() { dataGeneration_.fetch_add(1, std::memory_order_seq_cst); }

  device::GpuBufferPtr storage_;
  uint64_t size_ = 0;
  GLenum usage_ = GL_STATIC_DRAW;
  GLenum access_ = GL_READ_WRITE;
  /// Nothing has touched the storage yet, so the GPU cannot be using it.
  bool fresh_ = false;
  bool inPixelHeap_ = false;
  std::byte* mapPointer_ = nullptr;
  std::atomic<bool> mappedByApplication_ = false;
  std::atomic<uint64_t> dataGeneration_ = 0;
  /// The copy that stands in for storage which the processor cannot reach, while it is mapped.
  device::GpuSurfaceRef staging_;
  /// Or, when memory had no room for that, the one in the process's own memory.
  std::unique_ptr<std::byte[]> processCopy_;
};

/// Maps a buffer for the driver's own use, unseen by the application. Empty when `BufferObject::map` fails.
class [[nodiscard]] BufferMapping {
 public:
  BufferMapping(const context::ContextLinks& context, BufferObject& buffer, GLenum access);
  /// For reading the `bytes` from `offset` on, which must lie in the buffer: `data` is byte `offset`.
  BufferMapping(const context::ContextLinks& context, BufferObject& buffer, uint64_t offset, uint64_t bytes);
  BufferMapping(const BufferMapping&) = delete;
  BufferMapping& operator=(const BufferMapping&) = delete;
  ~BufferMapping();

  explicit operator bool() const { return data_ != nullptr; }
  std::byte* data() const { return data_; }
  std::span<std::byte> bytes() const { return {data_, data_ ? size_ : 0}; }

 private:
  const context::ContextLinks& context_;
  context::ObjectRef<BufferObject> buffer_;
  GLenum applicationAccess_;
  std::byte* data_;
  uint64_t size_;
};

}  // namespace vek::gl
