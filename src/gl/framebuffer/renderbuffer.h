#pragma once

#include "gl/framebuffer/attachable_object.h"

namespace vek::gl {

/// One way of storing a renderbuffer; many internal formats share each.
struct RenderbufferFormat {
  SurfaceFormat surface;
  /// What GL_RENDERBUFFER_INTERNAL_FORMAT_EXT answers.
  GLenum reported;
  /// Red, green, blue, alpha, depth and stencil.
  std::array<int8_t, 6> bits;
};

/// Null for an internal format that renderbuffers do not have.
const RenderbufferFormat* FindRenderbufferFormat(GLenum internalFormat);

class RenderbufferObject final : public AttachableObject {
 public:
  static constexpr context::ObjectKind kKind = context::ObjectKind::Renderbuffer;

  uint32_t width() const { return surfaces_ ? surfaces_.surface->width : 0; }
  uint32_t height() const { return surfaces_ ? surfaces_.surface->height : 0; }
  uint32_t samples() const { return surfaces_ ? surfaces_.samples() : 1; }
  const RenderbufferFormat& format() const { return *format_; }

  /// Replaces the storage. A sample count that cannot be had is raised until one can. False when none can, which
  /// leaves the renderbuffer empty.
  bool allocate(device::HwContext& hw, const RenderbufferFormat& format, uint32_t width, uint32_t height,
                uint32_t samples);

  std::optional<TargetSurfaces> acquireRenderTarget(const context::ContextLinks&, const ImageSelector&) override {
    return surfaces_;
  }
  std::array<int32_t, 6> componentBits(const ImageSelector&) const override {
    std::array<int32_t, 6> bits{};
    std::ranges::copy(format_->bits, bits.begin());
    return bits;
  }

 private:
  void releaseStorage(const context::ContextLinks&) override { surfaces_ = {}; }

  TargetSurfaces surfaces_;
  const RenderbufferFormat* format_ = FindRenderbufferFormat(GL_RGBA8);
};

}  // namespace vek::gl
