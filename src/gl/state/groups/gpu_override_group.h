#pragma once

#include "context/state/face.h"
#include "context/state/framebuffer_group.h"
#include "context/state/window_rect.h"
#include "gl/state/enables.h"
#include "gl/state/groups/fragment_ops_group.h"
#include "vek/gl.h"

namespace vek::gl {

/// Values that the GPU draws under in place of the application's while the driver draws for a purpose of its own, as
/// the selection does. The state record keeps what the application sets meanwhile: glGet answers it, and it is what
/// the GPU sees again once the override goes.
struct GpuOverride {
  context::WindowRect viewport;
  /// The capabilities that are forced, and what each is forced to.
  EnableSet forced;
  EnableSet forcedOn;
  context::ColorMask colorMask;
  bool depthMask;
  GLenum depthFunc;
  context::PerFace<GLenum> polygonMode;
  context::PerFace<StencilTest> stencilTest;
  context::PerFace<StencilOps> stencilOps;
  context::PerFace<GLuint> stencilWriteMask;
  /// The fixed function shades the fragments, whichever programs or shaders the application has enabled.
  bool fixedFragmentStage;
};

/// What the GPU is to see of a value that an override may replace: the override's while one is set.
template <class T>
const T& ValueForGpu(const GpuOverride* override, const T& own, T GpuOverride::*field) {
  return override ? override->*field : own;
}

inline bool EnableForGpu(const GpuOverride* override, const EnableSet& own, Enable enable) {
  return override && override->forced[enable] ? override->forcedOn[enable] : own[enable];
}

}  // namespace vek::gl
