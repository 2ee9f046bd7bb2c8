#include "wp/surface/pbuffer_surface.h"

#include <algorithm>
#include <bit>

#include "base/bits.h"
#include "config/application.h"
#include "config/settings.h"
#include "gl/flush.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/texture/texture_back_end.h"
#include "gl/texture/texture_object.h"
#include "wp/lifecycle/current_drawable.h"
#include "wp/surface/surface_binding.h"
#include "wp/surface/surface_operations.h"

namespace vek::wp {

using device::GpuSurfaceRef;
using device::ResourceKind;
using gl::TargetSurfaces;
using shader::TextureTarget;

namespace {

using Target = PbufferTexture::Target;

/// By `Target`.
constexpr struct {
  ResourceKind kind;
  TextureTarget target;
} kTextureKinds[] = {
    {ResourceKind::ColorTarget, TextureTarget::Texture2D}, {ResourceKind::Texture1D, TextureTarget::Texture1D},
    {ResourceKind::Texture2D, TextureTarget::Texture2D},   {ResourceKind::TextureCube, TextureTarget::CubeMap},
    {ResourceKind::Texture2D, TextureTarget::Rectangle},
};

}  // namespace

wpPbufferSurface::wpPbufferSurface(const context::VisualRecord& visual, context::DeviceHandle& device,
                                   const PbufferTexture& texture)
    : wpSurface(visual, device, nullptr), texture_(texture) {
  if (config::ApplicationId == config::Application::CityOfHeroes) visual_.samples = visual_.forcedSamples = 1;
}

wpPbufferSurface::~wpPbufferSurface() = default;

bool wpPbufferSurface::hasSlot(BufferSlot slot) const {
  return (slot < kBackLeft || visual_.doubleBuffered) && (slot % 2 == 0 || visual_.stereo);
}

device::GpuSurfaceDesc wpPbufferSurface::asTexture(device::GpuSurfaceDesc desc) const {
  if (texture_.target == Target::None) return desc;
  desc.kind = kTextureKinds[static_cast<size_t>(texture_.target)].kind;
  desc.orientation = device::Orientation::BottomUp;
  desc.mipmapped = texture_.mipmapped;
  return desc;
}

/// The depth buffer is drawn to and never sampled. A chip that samples depth in another layout than it draws it gets a
/// depth target's layout, in which the GPU draws and the processor and the depth reads look.
device::GpuSurfaceDesc wpPbufferSurface::describeDepth() const {
  device::GpuSurfaceDesc desc = asTexture(wpSurface::describeDepth());
  if (Hw().caps().surface.format(desc.format) & format_caps::kDepthNeedsCopy) desc.kind = ResourceKind::DepthTarget;
  return desc;
}

/// Returns the mode in effect.
uint32_t wpPbufferSurface::setUpLinkedGpus() {
  if (device().gpuCount() <= 1) return 0;
  const uint32_t spare = config::CurrentSettings.TeskSpare;
  uint32_t mode = config::CurrentSettings.ZentuMode;
  if (mode == 0 && (spare & config::kSparePbufferOnAllGpus) == config::kSparePbufferOnAllGpus)
    mode = spare & config::kSpareCombinedFrames ? config::kCombinedFrames : config::kAlternateFrames;
  SetGpuMask(Context(), mode != 0 ? device::kAllGpusMask : device::kFirstGpuMask);
  gl::SetMetaMultiGpuMode(Context(), mode, mode != 0);
  return mode;
}

bool wpPbufferSurface::allocateBuffers() {
  const uint32_t gpuMode = setUpLinkedGpus();
  if (visual_.depthBits != 0 && texture_.target != Target::Cube) {
    if (!(buffers_.depth.surface = AllocWindowBuffer(Context(), describeDepth()))) return false;
    // One that serves as a texture has its depth laid out as one, which may be wider than the depth unit reaches.
    if (!device::FitsTheDepthUnit(Hw(), *buffers_.depth.surface)) return false;
    allocateDepthCompanions(buffers_.depth, describeDepth(), true,
                            HasProperty(device::DeviceProperty::OnChipDepthTiles));
    if (samples() > 1 && texture_.mipmapped) {
      device::GpuSurfaceDesc desc = describeDepth();
      desc.samples = 1;
      if (!(levelDepth_ = AllocWindowBuffer(Context(), desc))) return false;
    }
  }
  for (const BufferSlot slot : kBufferSlots)
    if (hasSlot(slot) && !allocateColor(slot)) return false;
  if (gpuMode == config::kCombinedFrames)
    buffers_.helpers.combinedColor = AllocWindowBuffer(Context(), describeResolved());
  return ensureAccumBuffer();
}

int wpPbufferSurface::levelCount() const {
  return texture_.mipmapped ? std::bit_width(static_cast<uint32_t>(std::max(rect_.width, rect_.height))) : 1;
}

GpuSurfaceRef wpPbufferSurface::imageOf(const GpuSurfaceRef& surface, int face, int level) const {
  if (!surface || (texture_.target != Target::Cube && !texture_.mipmapped)) return surface;
  const GpuSurfaceRef levelView =
      device::CreateGpuSurfaceView(Hw(), *surface, device::ViewMode::Level, static_cast<uint32_t>(level));
  if (!levelView || texture_.target != Target::Cube) return levelView;
  return device::CreateGpuSurfaceView(Hw(), *levelView, device::ViewMode::Slice, static_cast<uint32_t>(face));
}

GpuSurfaceRef wpPbufferSurface::selectedImageOf(const GpuSurfaceRef& surface) const {
  return imageOf(surface, texture_.face, texture_.level);
}

// Only level 0 has samples and companions.
TargetSurfaces wpPbufferSurface::colorTarget(BufferSlot slot) const {
  const SurfaceColorBuffer& buffer = buffers_.colors[slot];
  if (texture_.level > 0) return {selectedImageOf(buffer.shown())};
  return {selectedImageOf(buffer.target.surface), buffer.target.companionA, buffer.target.companionB};
}

TargetSurfaces wpPbufferSurface::depthTarget(gl::FramebufferTarget) {
  const TargetSurfaces& depth = buffers_.depth;
  if (texture_.level > 0) return {selectedImageOf(samples() == 1 ? depth.surface : levelDepth_)};
  return {selectedImageOf(depth.surface), depth.companionA, depth.companionB};
}

// The buffer is kept for level 0: a smaller level would accumulate into a corner of it.
GpuSurfaceRef wpPbufferSurface::accumTarget() const { return texture_.level > 0 ? nullptr : buffers_.accum; }

void wpPbufferSurface::resolveColor(bool front) {
  for (const bool right : {false, true}) {
    const BufferSlot slot = SlotOf(front, right);
    const GpuSurfaceRef resolved = texture_.level == 0 ? selectedImageOf(buffers_.colors[slot].resolved) : nullptr;
    if (resolved) resolveInto(resolved, colorTarget(slot));
  }
}

void wpPbufferSurface::swap() {
  if (visual_.swapByCopy) return copyBackToFront();
  exchangeFrontAndBack();
  bindBuffers();
}

/// Every face and level goes, since the frame may have drawn into any of them. A front buffer with samples of its own
/// gets the back's resolved image in each sample, as well as in the image that it resolves into.
void wpPbufferSurface::copyBackToFront() {
  resolveColor(false);
  const int faces = texture_.target == Target::Cube ? 6 : 1;
  const auto copy = [&](const TargetSurfaces& destination, const GpuSurfaceRef& source) {
    if (!destination || !source) return;
    const hw::HwRect whole{0, 0, static_cast<int32_t>(source->width), static_cast<int32_t>(source->height)};
    CopyIntoRegion(Context(), gl::RegionOf(destination, whole), gl::RegionOf({source}, whole));
  };
  for (const bool right : {false, true}) {
    const SurfaceColorBuffer& back = buffers_.colors[SlotOf(false, right)];
    const SurfaceColorBuffer& front = buffers_.colors[SlotOf(true, right)];
    if (!hasSlot(SlotOf(false, right)) || !back.shown() || !front.shown()) continue;
    for (int face = 0; face < faces; ++face) {
      for (int level = 0; level < levelCount(); ++level) {
        const GpuSurfaceRef image = imageOf(back.shown(), face, level);
        copy({imageOf(front.shown(), face, level)}, image);
        if (level == 0 && front.hasOwnSamples())
          copy({imageOf(front.target.surface, face, 0), front.target.companionA, front.target.companionB}, image);
      }
    }
  }
  Hw().flushIfWritten();
}

bool wpPbufferSurface::selectImage(int face, int level) {
  if (texture_.mipmapped && level >= levelCount()) return false;
  // Another thread may have the pbuffer current and draw to it meanwhile.
  const SurfaceFrameSection section(this);
  context::ContextRoot* root = context::CurrentContextRoot();
  const bool inUse = root && (root->drawSurface == this || root->readSurface == this);
  if (inUse) {
    gl::FlushPendingWork(*root->driver);
    for (const bool front : {true, false}) resolveColor(front);
  }
  texture_.face = face;
  texture_.level = std::min(level, levelCount() - 1);
  if (inUse) bindBuffers();
  if (inUse && root->drawSurface == this) UpdateContextDrawable(*root, *this);
  return true;
}

bool wpPbufferSurface::hasUsableContext() const {
  const context::ContextRoot* root = context::CurrentContextRoot();
  return root && root->drawSurface && root->device == &device_;
}

/// The context that samples the images may draw on another GPU than the one that drew them: each face and level goes
/// to every GPU. The views take the GPUs that hold the image from it. Once all are shared it is held by every GPU, but
/// for a context that still draws to it, which may draw on into its own GPUs' copies alone.
void wpPbufferSurface::shareImages(const GpuSurfaceRef& image) {
  if (!image || Hw().gpuCount() < 2) return;
  const int faces = texture_.target == PbufferTexture::Target::Cube ? 6 : 1;
  bool shared = true;
  for (int face = 0; face < faces; ++face) {
    for (uint32_t level = 0; level < std::max(image->levelCount, 1u); ++level) {
      const GpuSurfaceRef view = gl::GetStorageLevelView(Hw(), *image, static_cast<int>(level), face);
      shared = view && gl::MakeValidOnEveryGpu(Context(), view, {0, 0, int32_t(view->width), int32_t(view->height)}) &&
               shared;
    }
  }
  if (!shared) return;
  const uint32_t drawing = drawingGpus_;
  image->validGpuMask = drawing != 0 ? drawing : LowMask(Hw().gpuCount());
}

void wpPbufferSurface::leave() {
  if (Hw().gpuCount() < 2) return;
  drawingGpus_ = 0;
  for (const BufferSlot slot : kBufferSlots) {
    const SurfaceColorBuffer& buffer = buffers_.colors[slot];
    if (hasSlot(slot) && !buffer.hasOwnSamples()) shareImages(buffer.shown());
  }
  // The next context to read the images may be another one, whose streams do not wait for what this one keeps.
  Hw().flushIfWritten();
}

/// A context that draws to the pbuffer draws on the GPUs of its own frame, which may be one of several: until it leaves
/// or binds the images as a texture, only those hold them. A multisampled image is resolved where it is bound.
void wpPbufferSurface::bindBuffers() {
  if (Context().drawSurface == this && Hw().gpuCount() > 1) {
    drawingGpus_ = gl::Meta(Context()).gpuMask & LowMask(Hw().gpuCount());
    for (const BufferSlot slot : kBufferSlots) {
      const SurfaceColorBuffer& buffer = buffers_.colors[slot];
      if (hasSlot(slot) && !buffer.hasOwnSamples() && buffer.shown()) buffer.shown()->validGpuMask = drawingGpus_;
    }
  }
  wpSurface::bindBuffers();
}

bool wpPbufferSurface::bindTexImage(BufferSlot slot) {
  if (texture_.format == PbufferTexture::Format::None || !hasSlot(slot) || !hasUsableContext()) return false;
  const SurfaceFrameSection section(this);
  gl::FlushPendingWork(*Context().driver);
  if (!ensureBuffers()) return false;
  releaseTexImage(slot);
  resolveColor(slot < kBackLeft);
  shareImages(buffers_.colors[slot].shown());
  const TextureTarget target = kTextureKinds[static_cast<size_t>(texture_.target)].target;
  boundTextures_[slot] = gl::BindTexImageBackEnd(Context(), target, buffers_.colors[slot].shown());
  return true;
}

bool wpPbufferSurface::releaseTexImage(BufferSlot slot) {
  if (texture_.format == PbufferTexture::Format::None) return false;
  if (!boundTextures_[slot]) return true;
  if (!hasUsableContext()) return false;
  const SurfaceFrameSection section(this);
  gl::FlushPendingWork(*Context().driver);
  gl::ReleaseTexImageBackEnd(Context(), *std::exchange(boundTextures_[slot], nullptr));
  return true;
}

}  // namespace vek::wp
