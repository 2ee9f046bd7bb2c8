#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "context/names/gl_object.h"
#include "gl/framebuffer/target_surfaces.h"
#include "vek/gl.h"

namespace vek::gl {

/// Which image of a texture is attached. All zero for a renderbuffer.
struct ImageSelector {
  /// GL_TEXTURE_1D, 2D, 3D, RECTANGLE or a cube face.
  GLenum target = 0;
  int level = 0;
  int slice = 0;

  /// 0 for anything but a cube face.
  GLenum cubeFace() const {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z ? target : 0;
  }
};

/// What a framebuffer object needs of a texture or a renderbuffer. Every call comes inside a `NamespaceSection`.
class AttachableObject : public context::GLObjectHeader {
 public:
  /// Makes the image ready to be drawn to. Asked at every attach and at every bind of the framebuffer. Empty surfaces
  /// for an image that is not defined, marked undrawable for one that is there but cannot be drawn to; nothing when the
  /// object is not of the selector's target.
  virtual std::optional<TargetSurfaces> acquireRenderTarget(const context::ContextLinks& context,
                                                            const ImageSelector& image) = 0;
  /// The bits of red, green, blue, alpha, depth and stencil, as the object's own size queries give them for the
  /// image; zeros for an image that is not there.
  virtual std::array<int32_t, 6> componentBits(const ImageSelector& image) const = 0;

  // These come in pairs, once for each attachment point.
  virtual void onAttached() {}
  virtual void onDetached() {}
  /// The object is at a point of a framebuffer that some context has bound, so that any draw may change its image.
  virtual void beginRendering(const context::ContextLinks&) {}
  virtual void endRendering(const context::ContextLinks&) {}
  /// The same for the depth and the stencil point, inside the pair above.
  virtual void beginDepthRendering(const context::ContextLinks&) {}
  virtual void endDepthRendering(const context::ContextLinks&) {}
};

}  // namespace vek::gl
