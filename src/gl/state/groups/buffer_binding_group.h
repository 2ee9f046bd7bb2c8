/*
 * Holds the buffer names bound to the four targets, beside the tessellation mode and factor.
 */
#pragma once

#include <array>
#include <cstdint>

#include "vek/gl.h"

namespace vek::gl {

// The values index `names`, so they must run from 0 without gaps, and `kBufferTargetCount` must
// match them.
enum class BufferTarget : uint8_t { Array, ElementArray, PixelPack, PixelUnpack };
inline constexpr int kBufferTargetCount = 4;

/// The two values of GL_TESSELLATION_MODE_QELX.
inline constexpr GLenum kDiscreteTessellation = 0x9006;
inline constexpr GLenum kContinuousTessellation = 0x9007;

struct BufferBindingGroup {
  GLuint& name(BufferTarget target) { return names[static_cast<int>(target)]; }
  GLuint name(BufferTarget target) const { return names[static_cast<int>(target)]; }

  std::array<GLuint, kBufferTargetCount> names{};
  GLenum tessellationMode = kDiscreteTessellation;
  float tessellationFactor = 1;
};

}  // namespace vek::gl
