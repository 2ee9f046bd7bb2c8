#pragma once

#include "wp/surface/pbuffer_texture.h"
#include "wp/surface/surface.h"

namespace vek {

class TextureObject;

/// An off-screen surface, whose colour buffers may also serve as textures.
class wpPbufferSurface final : public wpSurface {
 public:
  wpPbufferSurface(const VisualRecord& visual, DeviceHandle& device, const PbufferTexture& texture);
  ~wpPbufferSurface() override;

  const PbufferTexture& texture() const { return texture_; }

  /// Chooses the face and level that are drawn to. False for a level that the texture does not have.
  bool selectImage(int face, int level);

  /// Makes a colour buffer the image of the current context's bound texture, and takes it back.
  bool bindTexImage(BufferSlot slot);
  bool releaseTexImage(BufferSlot slot);

 private:
  bool createBuffers() override { return allocateWithFewerSamples(); }
  bool allocateBuffers() override;
  void swap() override;
  void resolveColor(bool front) override;
  GpuSurfaceDesc describeColor(BufferSlot slot) const override { return asTexture(wpSurface::describeColor(slot)); }
  GpuSurfaceDesc describeDepth() const override { return asTexture(wpSurface::describeDepth()); }
  TargetSurfaces colorTarget(BufferSlot slot) const override;
  TargetSurfaces depthTarget(FramebufferTarget) override;

  GpuSurfaceDesc asTexture(GpuSurfaceDesc desc) const;
  GpuSurfaceRef selectedImageOf(const GpuSurfaceRef& surface) const;
  bool hasSlot(BufferSlot slot) const;
  /// Whether the calling thread has an application's context of this pbuffer's device current.
  bool hasUsableContext() const;
  uint32_t setUpLinkedGpus();

  PbufferTexture texture_;
  std::array<ObjectRef<TextureObject>, 4> boundTextures_;
};

}  // namespace vek
