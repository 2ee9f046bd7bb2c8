/*
 * Decides whether the start of an uploaded image may be read, by ruling out every other source
 * first and then computing how far the image's data reaches.
 */
#include "behaviour/client_images.h"

#include "gl/buffer/buffer_back_end.h"
#include "gl/driver_context.h"
#include "gl/pixel/client_format.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/state/state_record.h"

namespace vek::behaviour {

bool ClientImageHolds(const gl::DriverContext& context, GLenum format, GLenum type, GLsizei width, GLsizei height,
                      const void* pixels, size_t bytes) {
  // With an unpack buffer bound, the pointer is an offset into that buffer and not an address.
  if (!pixels || gl::BoundBuffer(context, gl::BufferTarget::PixelUnpack)) return false;
  const gl::PixelStoreRecord& unpack = gl::PixelPath(*context.state).unpack;
  if (unpack != gl::PixelStoreRecord{}) return false;
  const std::optional<gl::PixelFormat> pixelFormat =
      gl::FindPixelFormat(format, type, gl::PixelCommands::TextureImages);
  if (!pixelFormat || width <= 0 || height <= 0) return false;
  const CheckedSize end = gl::ComputeImageLayout(unpack, *pixelFormat, {width, height}).end;
  // A size that overflows is not valid and gives false.
  return end.valid() && end.value() >= bytes;
}

}  // namespace vek::behaviour
