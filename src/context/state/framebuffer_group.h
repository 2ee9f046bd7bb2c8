#pragma once

#include <array>
#include <cstdint>

#include "base/vec4.h"
#include "context/state/face.h"
#include "context/state/limits.h"
#include "vek/gl.h"

namespace vek::context {

/// A colour buffer of the bound framebuffer. The four of a window double as the attachments of a framebuffer object.
enum class ColorBuffer : uint8_t { None, FrontLeft, FrontRight, BackLeft, BackRight };

constexpr ColorBuffer AttachmentBuffer(int attachment) { return static_cast<ColorBuffer>(attachment + 1); }

/// Which buffer each colour target writes, and which colour output of the fragment stage feeds it.
struct DrawBufferSelection {
  std::array<ColorBuffer, kMaxColorAttachments> buffers{};
  /// All 0 after glDrawBuffer; 0, 1, 2, 3 after glDrawBuffers.
  std::array<uint8_t, kMaxColorAttachments> outputs{};

  bool operator==(const DrawBufferSelection&) const = default;
};

/// Red, green, blue and alpha.
using ColorMask = std::array<bool, 4>;

/// The part of the framebuffer group that waits for validation.
struct WriteMasks {
  ColorMask colorMask = {true, true, true, true};
  bool depthMask = true;
};

struct FramebufferGroup : WriteMasks {
  WriteMasks applied;
  /// Cut to the stencil bits of the framebuffer drawn to; the requested masks are as the application gave them.
  PerFace<GLuint> stencilWriteMask{};
  PerFace<GLuint> requestedStencilWriteMask{~0u, ~0u};
  GLuint indexWriteMask = 0;

  /// Those of the window; a framebuffer object keeps its own.
  std::array<GLenum, kMaxColorAttachments> drawBuffers{};
  int drawBufferCount = 0;
  DrawBufferSelection windowSelection;

  /// As the application gave it, not clamped.
  Vec4 clearColor{};
  float clearIndex = 0;
  float clearDepth = 1;
  /// Cut to the stencil bits of the framebuffer drawn to, as the clear writes it; the requested value is as given.
  GLuint clearStencil = 0;
  GLint requestedClearStencil = 0;
  Vec4 clearAccum{};

  /// Set for good once the stencil buffer may hold anything: from then on a depth clear must spare it.
  bool stencilDefined = false;
};

}  // namespace vek::context
