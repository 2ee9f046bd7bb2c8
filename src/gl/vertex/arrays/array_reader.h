#pragma once

#include <optional>

#include "context/names/object_lock.h"
#include "gl/buffer/buffer_object.h"
#include "gl/vertex/client_arrays.h"
#include "gl/vertex/stream/index_span.h"

namespace vek::gl {

/// The contents of a buffer object, for the processor to read. Empty if it has none or cannot be mapped.
class BufferContents {
 public:
  BufferContents(const context::ContextLinks& context, BufferObject& buffer);

  std::span<const std::byte> bytes() const { return bytes_; }

 private:
  context::NamespaceSection section_;
  std::optional<BufferMapping> mapping_;
  std::span<const std::byte> bytes_;
};

/// Reads an array from client memory or from its buffer object, beyond whose end every element is zero.
class ArrayReader {
 public:
  /// `extraStride` is added to the array's own.
  ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array, uint32_t extraStride = 0);

  /// Valid while the reader lives.
  const std::byte* element(uint64_t index) const;

  /// These write elements `toStride` bytes apart in `format`, which is the array's own or floats.
  void copy(std::byte* to, size_t toStride, AttributeFormat format, uint64_t first, uint64_t count) const;
  void gather(std::byte* to, size_t toStride, AttributeFormat format, IndexSpan indices) const;

 private:
  std::optional<BufferContents> buffer_;
  const std::byte* first_;
  AttributeFormat format_;
  uint64_t stride_;
  uint64_t available_ = UINT64_MAX;
};

}  // namespace vek::gl
