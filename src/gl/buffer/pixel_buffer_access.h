#pragma once

#include <cstdint>
#include <optional>

#include "context/names/object_lock.h"
#include "gl/buffer/buffer_object.h"
#include "gl/state/groups/buffer_binding_group.h"

namespace vek::gl {

/// The bytes behind a pixel command's pointer: the application's own, or, with a buffer bound to `target`, that
/// buffer's from the offset on. Empty when there are none; if a buffer is to blame, GL_INVALID_OPERATION is recorded.
class [[nodiscard]] PixelBufferAccess {
 public:
  /// Only the bytes of the pack target may be written. An offset into the buffer must be a multiple of
  /// `elementBytes`, the size of the command's values.
  PixelBufferAccess(GLStateRecord& state, BufferTarget target, const void* pointer, CheckedSize size,
                    size_t elementBytes = 1);

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }

 private:
  context::NamespaceSection section_;
  std::optional<BufferMapping> mapping_;
  uint8_t* data_ = nullptr;
};

}  // namespace vek::gl
