#pragma once

#include <cstddef>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::behaviour {

/// Whether a behaviour may look at the first `bytes` of an image that the application uploads: it lies in client
/// memory, with no unpack buffer bound and the default unpack state, and holds at least that many bytes. Anything else
/// the behaviour passes on untouched.
bool ClientImageHolds(const gl::DriverContext& context, GLenum format, GLenum type, GLsizei width, GLsizei height,
                      const void* pixels, size_t bytes);

}  // namespace vek::behaviour
