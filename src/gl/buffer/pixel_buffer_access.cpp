/*
 * Turns a pixel command's pointer into an address the processor can use; the object keeps its
 * namespace section, and any buffer mapping, until it is destroyed.
 */
#include "gl/buffer/pixel_buffer_access.h"

#include "gl/buffer/buffer_back_end.h"
#include "gl/state/state_record.h"

namespace vek::gl {

PixelBufferAccess::PixelBufferAccess(GLStateRecord& state, BufferTarget target, const void* pointer, CheckedSize size,
                                     size_t elementBytes)
    : section_(*state.links.names) {
  BufferObject* buffer = BoundBuffer(state.links, target);
  if (!buffer) {
    if (size.valid()) data_ = static_cast<uint8_t*>(const_cast<void*>(pointer));
    return;
  }
  const auto offset = reinterpret_cast<uintptr_t>(pointer);
  const GLenum access = target == BufferTarget::PixelPack ? GL_READ_WRITE : GL_READ_ONLY;
  // The range is checked before mapping, so a refused offset maps nothing: offset 6 with 4-byte
  // elements fails, as 6 % 4 is 2.
  if (!buffer->contains(offset, size) || offset % elementBytes != 0 ||
      !mapping_.emplace(state.links, *buffer, access)) {
    RecordGLError(state, GL_INVALID_OPERATION);
    return;
  }
  data_ = reinterpret_cast<uint8_t*>(mapping_->data() + offset);
}

}  // namespace vek::gl
