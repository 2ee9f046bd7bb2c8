#pragma once

#include "wp/surface/pbuffer_texture.h"
#include "wp/surface/surface.h"

namespace vek::gl {
class TextureObject;
}  // namespace vek::gl

namespace vek::wp {

/// An off-screen surface, whose colour buffers may also serve as textures.
class wpPbufferSurface final : public wpSurface {
 public:
  wpPbufferSurface(const context::VisualRecord& visual, context::DeviceHandle& device, const PbufferTexture& texture);
  ~wpPbufferSurface() override;

  const PbufferTexture& texture() const { return texture_; }

  /// Chooses the face and level that are drawn to. False for a level that the texture does not have.
  bool selectImage(int face, int level);

  /// Makes a colour buffer the image of the current context's bound texture, and takes it back.
  bool bindTexImage(BufferSlot slot);
  bool releaseTexImage(BufferSlot slot);

  /// On linked GPUs, what the context that leaves the pbuffer drew reaches the GPUs that it did not draw on.
  void leave();
  void bindBuffers() override;

 private:
  bool createBuffers() override { return allocateWithFewerSamples(); }
  bool allocateBuffers() override;
  void destroyBuffers() override {
    wpSurface::destroyBuffers();
    levelDepth_ = nullptr;
  }
  void swap() override;
  void resolveColor(bool front) override;
  device::GpuSurfaceDesc describeColor(BufferSlot slot) const override {
    return asTexture(wpSurface::describeColor(slot));
  }
  device::GpuSurfaceDesc describeDepth() const override;
  gl::TargetSurfaces colorTarget(BufferSlot slot) const override;
  gl::TargetSurfaces depthTarget(gl::FramebufferTarget) override;
  device::GpuSurfaceRef accumTarget() const override;

  device::GpuSurfaceDesc asTexture(device::GpuSurfaceDesc desc) const;
  int levelCount() const;
  device::GpuSurfaceRef imageOf(const device::GpuSurfaceRef& surface, int face, int level) const;
  device::GpuSurfaceRef selectedImageOf(const device::GpuSurfaceRef& surface) const;
  void copyBackToFront();
  bool hasSlot(BufferSlot slot) const;
  /// Whether the calling thread has an application's context of this pbuffer's device current.
  bool hasUsableContext() const;
  uint32_t setUpLinkedGpus();
  void shareImages(const device::GpuSurfaceRef& image);

  PbufferTexture texture_;
  /// The depth buffer of the levels past the first of a texture with samples, which are drawn without them.
  device::GpuSurfaceRef levelDepth_;
  std::array<context::ObjectRef<gl::TextureObject>, 4> boundTextures_;
  /// The GPUs of the context that has the pbuffer current to draw to, none while no context has: what it draws after
  /// its images were shared is held by those GPUs alone again.
  device::SharedGpuMask drawingGpus_{0};
};

}  // namespace vek::wp
