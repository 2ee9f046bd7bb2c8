#include "wp/surface/buffer_region.h"

#include <algorithm>
#include <limits>

#include "context/names/object_namespace.h"
#include "gl/meta/multi_gpu.h"
#include "gl/state/drawable.h"
#include "vek/wgl.h"
#include "wp/surface/surface.h"
#include "wp/surface/surface_operations.h"

namespace vek::wp {

using context::ContextLinks;
using context::NamespaceSection;
using context::WindowRect;
using device::GpuSurfaceRef;

namespace {

constexpr struct Aspect {
  uint32_t bit;
  CopyKind kind;
  bool front = false;
} kAspects[] = {
    {WGL_FRONT_COLOR_BUFFER_BIT_ARB, CopyKind::Color, true},
    {WGL_BACK_COLOR_BUFFER_BIT_ARB, CopyKind::Color},
    {WGL_DEPTH_BUFFER_BIT_ARB, CopyKind::Depth},
    {WGL_STENCIL_BUFFER_BIT_ARB, CopyKind::Stencil},
};

struct BufferRegion final : context::GLObjectHeader {
  static constexpr context::ObjectKind kKind = context::ObjectKind::BufferRegion;

  explicit BufferRegion(uint32_t mask) : buffers(mask) {}
  void releaseStorage(const ContextLinks&) override { saved = {}; }

  const uint32_t buffers;
  context::WindowRect extent;
  /// Where the saved pixels begin in the rectangle that was asked for. A save that reaches past the surface's left or
  /// bottom edge keeps only what lies on it, and a restore still counts its source from the corner that was asked for.
  int64_t savedX = 0, savedY = 0;
  std::array<GpuSurfaceRef, std::size(kAspects)> saved;
};

const gl::TargetSurfaces& TargetOf(const wpSurface& surface, const Aspect& aspect) {
  return aspect.kind == CopyKind::Color ? surface.color(SlotOf(aspect.front)).target : surface.depth();
}

context::WindowRect Clipped(const context::WindowRect& rect, const context::WindowRect& extent) {
  const auto size = [](int64_t start, int32_t length, int32_t limit) {
    return static_cast<int32_t>(
        std::max<int64_t>(std::min<int64_t>(start + length, limit) - std::max<int64_t>(start, 0), 0));
  };
  return {std::max(rect.x, 0), std::max(rect.y, 0), size(rect.x, rect.width, extent.width),
          size(rect.y, rect.height, extent.height)};
}

GpuSurfaceRef AllocRegionBuffer(const ContextLinks& context, const Aspect& aspect, SurfaceFormat format,
                                const context::WindowRect& size) {
  device::GpuSurfaceDesc desc{
      .format = format,
      .width = static_cast<uint32_t>(size.width),
      .height = static_cast<uint32_t>(size.height),
      .kind = aspect.kind == CopyKind::Color ? device::ResourceKind::ColorTarget : device::ResourceKind::Texture2D,
      .usage = device::UsageClass::Video,
      .tileMode = device::TileMode::Tiled,
      .samples = 1};
  if (GpuSurfaceRef buffer = AllocWindowBuffer(context, desc)) return buffer;
  desc.usage = device::UsageClass::System;
  return AllocWindowBuffer(context, desc);
}

}  // namespace

uint32_t NewBufferRegion(const ContextLinks& context, wpSurface& surface, uint32_t buffers) {
  for (const Aspect& aspect : kAspects)
    if ((buffers & aspect.bit) && !TargetOf(surface, aspect)) return 0;
  const NamespaceSection section(*context.names);
  const uint32_t name = context.names->generateNameRange(BufferRegion::kKind, 1);
  if (name != 0) context.names->lookupOrCreate<BufferRegion>(name, buffers);
  return name;
}

void DeleteBufferRegion(const ContextLinks& context, uint32_t name) {
  const NamespaceSection section(*context.names);
  context.names->deleteName(BufferRegion::kKind, name);
}

bool ReadBufferRegion(const ContextLinks& context, wpSurface& surface, uint32_t name, context::WindowRect asked) {
  const NamespaceSection section(*context.names);
  BufferRegion* region = context.names->lookup<BufferRegion>(name);
  const context::WindowRect rect = Clipped(asked, surface.extent());
  if (!region || rect.width == 0 || rect.height == 0) return false;

  region->extent = {0, 0, rect.width, rect.height};
  region->savedX = int64_t{rect.x} - asked.x;
  region->savedY = int64_t{rect.y} - asked.y;
  region->saved = {};
  bool saved = true;
  for (size_t i = 0; i < std::size(kAspects); ++i) {
    const Aspect& aspect = kAspects[i];
    if (!(region->buffers & aspect.bit)) continue;
    gl::TargetSurfaces source = TargetOf(surface, aspect);
    if (aspect.kind == CopyKind::Color) {
      surface.resolveColor(aspect.front);
      if (surface.samples() > 1) source = {surface.color(SlotOf(aspect.front)).shown()};
    }
    // The front that a swap showed was written by the GPU of that frame, which on linked GPUs that take turns need not
    // be the GPU that copies it now.
    if (source && aspect.kind == CopyKind::Color && !gl::SyncWholeDrawable(context, source.surface)) source = {};
    if (source) region->saved[i] = AllocRegionBuffer(context, aspect, source.format(), rect);
    saved &= region->saved[i] && CopyIntoRegion(context, gl::RegionOf({region->saved[i]}, region->extent),
                                                gl::RegionOf(source, rect), aspect.kind);
  }
  return saved;
}

bool DrawBufferRegion(const ContextLinks& context, wpSurface& surface, uint32_t name, context::WindowRect asked, int x,
                      int y) {
  const NamespaceSection section(*context.names);
  const BufferRegion* region = context.names->lookup<BufferRegion>(name);
  if (!region) return false;
  // A start below the 32-bit range lies so far before the saved pixels that nothing of the rectangle reaches them.
  const auto inSaved = [](int32_t start, int64_t saved) {
    return static_cast<int32_t>(std::max<int64_t>(start - saved, std::numeric_limits<int32_t>::min()));
  };
  const context::WindowRect rect{inSaved(asked.x, region->savedX), inSaved(asked.y, region->savedY), asked.width,
                                 asked.height};
  const context::WindowRect from = Clipped(rect, region->extent);
  if (from.width == 0 || from.height == 0) return false;

  bool restored = true;
  for (size_t i = 0; i < std::size(kAspects); ++i) {
    if (!(region->buffers & kAspects[i].bit)) continue;
    // Linked GPUs that take turns at frames restore on the GPU of this frame what another may have saved.
    restored &= gl::MakeValidOnEveryGpu(context, region->saved[i], {0, 0, region->extent.width, region->extent.height});
    // The window's depth and stencil start from the frames before, which may have left them on another GPU to be
    // brought over by the first command that needs them; brought later, they would cover what the region writes.
    if (kAspects[i].kind != CopyKind::Color) gl::TakeWindowDepth(context, TargetOf(surface, kAspects[i]));
    gl::SurfaceRegion to =
        gl::RegionOf(TargetOf(surface, kAspects[i]), context::WindowRect{x, y, from.width, from.height});
    to.x += static_cast<float>(int64_t{from.x} - rect.x);
    to.y += static_cast<float>(int64_t{from.y} - rect.y);
    restored &= to.surface && region->saved[i] &&
                CopyIntoRegion(context, to, gl::RegionOf({region->saved[i]}, from), kAspects[i].kind);
  }
  return restored;
}

}  // namespace vek::wp
