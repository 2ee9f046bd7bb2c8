/*
 * Resolves a pixel command's pointer to an address, mapping the bound pixel buffer if there is
 * one; refused ranges and failed mappings leave the address null and set the status.
 */
#include "gl/pixel/pixel_argument.h"

namespace vek::gl {

PixelMemory::PixelMemory(const context::ContextLinks& context, BufferTarget target, const void* pointer,
                         CheckedSize bytes, PixelType type) {
  BufferObject* buffer = BoundBuffer(context, target);
  const auto offset = reinterpret_cast<uintptr_t>(pointer);
  if (!bytes.valid() || (buffer && !IsUsablePixelRange(*buffer, pointer, bytes, type))) {
    status_ = context::GlResult::InvalidOperation;
  } else if (!buffer) {
    data_ = static_cast<uint8_t*>(const_cast<void*>(pointer));
  } else if (bytes.value() != 0) {
    // A range of 0 bytes skips this: nothing is mapped, and the status stays `Ok`.
    mapping_.emplace(context, *buffer, target == BufferTarget::PixelUnpack ? GL_READ_ONLY : GL_READ_WRITE);
    data_ = *mapping_ ? reinterpret_cast<uint8_t*>(mapping_->data()) + offset : nullptr;
    if (!data_) status_ = context::GlResult::OutOfMemory;
  }
}

}  // namespace vek::gl
