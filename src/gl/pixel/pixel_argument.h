#pragma once

#include <optional>

#include "gl/buffer/buffer_back_end.h"

namespace vek::gl {

/// What the pointer argument of a pixel command stands for: the application's memory, or an offset into the bound
/// pixel buffer, which stays mapped for the life of the scope. Needs a `NamespaceSection`.
class PixelMemory {
 public:
  /// `bytes` is how far the command reaches past the pointer.
  PixelMemory(const context::ContextLinks& context, BufferTarget target, const void* pointer, CheckedSize bytes);

  /// Not `Ok` when the buffer is too small or is mapped by the application.
  context::GlResult status() const { return status_; }
  /// Null for a null pointer without a buffer.
  uint8_t* data() const { return data_; }

 private:
  std::optional<BufferMapping> mapping_;
  uint8_t* data_ = nullptr;
  context::GlResult status_ = context::GlResult::Ok;
};

}  // namespace vek::gl
