#pragma once

#include <cstdint>

#include "base/vec4.h"
#include "context/state/face.h"
#include "context/state/window_rect.h"
#include "vek/gl.h"

namespace vek::gl {

struct AlphaTest {
  GLenum func = GL_ALWAYS;
  /// As the application gave it, not clamped.
  float ref = 0;
};

/// In `FragmentOpsGroup::stencilTest`, the reference and the mask are cut to the stencil bits of the framebuffer
/// drawn to; `requestedStencilTest` keeps them as the application gave them.
struct StencilTest {
  GLenum func = GL_ALWAYS;
  GLint ref = 0;
  GLuint valueMask = 0;

  bool operator==(const StencilTest&) const = default;
};

struct StencilOps {
  GLenum fail = GL_KEEP;
  GLenum depthFail = GL_KEEP;
  GLenum depthPass = GL_KEEP;

  bool operator==(const StencilOps&) const = default;
};

struct BlendFactors {
  GLenum srcRgb = GL_ONE;
  GLenum dstRgb = GL_ZERO;
  GLenum srcAlpha = GL_ONE;
  GLenum dstAlpha = GL_ZERO;

  bool operator==(const BlendFactors&) const = default;
};

struct BlendEquations {
  GLenum rgb = GL_FUNC_ADD;
  GLenum alpha = GL_FUNC_ADD;

  bool operator==(const BlendEquations&) const = default;
};

/// The part of the per-fragment group that waits for validation.
struct FragmentOpsValues {
  GLenum depthFunc = GL_LESS;
  BlendFactors blendFactors;
};

struct FragmentOpsGroup : FragmentOpsValues {
  FragmentOpsValues applied;
  context::WindowRect scissor;
  AlphaTest alphaTest;
  context::PerFace<StencilTest> stencilTest;
  context::PerFace<StencilTest> requestedStencilTest{{{GL_ALWAYS, 0, ~0u}, {GL_ALWAYS, 0, ~0u}}};
  context::PerFace<StencilOps> stencilOps;
  BlendEquations blendEquations;
  /// As the application gave it, not clamped.
  Vec4 blendColor{};
  GLenum logicOp = GL_COPY;
  /// Whether the framebuffer drawn into had a depth buffer, and a stencil buffer, when the tests were last sent:
  /// without its buffer the hardware's test is off, whatever the application enabled.
  bool appliedDepthBuffer = true;
  bool appliedStencilBuffer = true;
};

}  // namespace vek::gl
