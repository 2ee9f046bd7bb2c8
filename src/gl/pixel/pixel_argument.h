#pragma once

#include <optional>

#include "gl/buffer/buffer_back_end.h"
#include "gl/pixel/span/pixel_format.h"

namespace vek::gl {

/// Whether `pointer`, taken as an offset into a pixel buffer, starts an element of `type`: GL refuses one that does
/// not with GL_INVALID_OPERATION.
inline bool StartsAnElement(const void* pointer, PixelType type) {
  return reinterpret_cast<uintptr_t>(pointer) % Describe(type).elementBytes() == 0;
}

/// Whether a pixel command may reach `bytes` past `pointer`, taken as an offset into the bound pixel buffer: the
/// buffer is not mapped, the offset starts an element, and the bytes lie within the buffer. An empty image reaches no
/// byte, so any offset holds it.
inline bool IsUsablePixelRange(const BufferObject& buffer, const void* pointer, CheckedSize bytes, PixelType type) {
  return !buffer.isMapped() && StartsAnElement(pointer, type) &&
         (bytes.value() == 0 || buffer.contains(reinterpret_cast<uintptr_t>(pointer), bytes));
}

/// What the pointer argument of a pixel command stands for: the application's memory, or an offset into the bound
/// pixel buffer, which stays mapped for the life of the scope. Needs a `NamespaceSection`.
class PixelMemory {
 public:
  /// `bytes` is how far the command reaches past the pointer, and `type` the type of its elements.
  PixelMemory(const context::ContextLinks& context, BufferTarget target, const void* pointer, CheckedSize bytes,
              PixelType type = PixelType::UnsignedByte);

  /// Not `Ok` when the buffer is too small, is mapped by the application, or the offset into it does not start an
  /// element.
  context::GlResult status() const { return status_; }
  /// Null for a null pointer without a buffer.
  uint8_t* data() const { return data_; }

 private:
  std::optional<BufferMapping> mapping_;
  uint8_t* data_ = nullptr;
  context::GlResult status_ = context::GlResult::Ok;
};

}  // namespace vek::gl
