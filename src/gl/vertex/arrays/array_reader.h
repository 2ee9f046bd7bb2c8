#pragma once

#include <optional>
#include <vector>

#include "context/names/object_lock.h"
#include "gl/buffer/buffer_object.h"
#include "gl/vertex/client_arrays.h"
#include "gl/vertex/stream/index_span.h"

namespace vek::gl {

/// The contents of a buffer object, for the processor to read. Empty if it has none or cannot be mapped.
class BufferContents {
 public:
  BufferContents(const context::ContextLinks& context, BufferObject& buffer);
  /// Only the `bytes` from `offset` on, which lie in the buffer: `bytes()` starts at `offset`.
  BufferContents(const context::ContextLinks& context, BufferObject& buffer, uint64_t offset, uint64_t bytes);

  std::span<const std::byte> bytes() const { return bytes_; }

 private:
  context::NamespaceSection section_;
  std::optional<BufferMapping> mapping_;
  std::span<const std::byte> bytes_;
};

/// Copies of the buffer objects that a run of single elements reads, each kept while its bytes stay as they were. A
/// mapping of storage that the processor cannot reach copies the whole buffer, so a mapping for each element of a long
/// run would copy the buffer once an element.
class BufferCopies {
 public:
  /// The bytes of `buffer` as they are now; empty where it cannot be mapped.
  std::span<const std::byte> bytes(const context::ContextLinks& context, BufferObject& buffer);
  void clear() { copies_.clear(); }

 private:
  struct Copy {
    context::ObjectRef<BufferObject> buffer;
    uint64_t generation = 0;
    /// The application has the buffer mapped, and may write it with no change of generation.
    bool mapped = false;
    std::vector<std::byte> bytes;
  };
  std::vector<Copy> copies_;
};

/// Reads an array from client memory or from its buffer object, beyond whose end every element is zero.
class ArrayReader {
 public:
  ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array);
  /// Reads a buffer object from its copy in `copies`.
  ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array, BufferCopies& copies);
  /// Of a buffer object, only the elements from `first` on are read, `count` of them at most; the others read as
  /// zero. A draw that copies a few vertices then copies no more of the buffer than those.
  ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array, uint64_t first, uint64_t count);

  /// Valid while the reader lives.
  const std::byte* element(uint64_t index) const;

  /// These write elements `toStride` bytes apart in `format`, which is the array's own or floats.
  void copy(std::byte* to, size_t toStride, AttributeFormat format, uint64_t first, uint64_t count) const;
  void gather(std::byte* to, size_t toStride, AttributeFormat format, IndexSpan indices) const;

 private:
  void readFrom(std::span<const std::byte> bytes, uintptr_t offset);

  std::optional<BufferContents> buffer_;
  /// Element `base_`, the first that can be read.
  const std::byte* first_;
  AttributeFormat format_;
  uint64_t stride_;
  uint64_t base_ = 0;
  uint64_t available_ = UINT64_MAX;
};

}  // namespace vek::gl
