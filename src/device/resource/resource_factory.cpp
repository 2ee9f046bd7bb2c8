/*
 * Chooses the class for a resource by its kind, makes the object and sets it up.
 * `CreateHwResource` checks format and tile mode first and then hands on to one of three makers,
 * for surfaces, drawable buffers and companions, or to the constant array. Aliases, views and size
 * queries have entries of their own. Where setting up fails, the caller gets a null reference and
 * the new object goes with its last one.
 */
#include <algorithm>

#include "device/hw_context.h"
#include "device/resource/companion_buffer.h"
#include "device/resource/constant_array.h"
#include "device/resource/cpu_surfaces.h"
#include "device/resource/drawable_buffer.h"
#include "device/resource/hw_surface_view.h"
#include "device/resource/layout_request.h"
#include "device/resource/stream_buffer.h"

namespace vek::device {
namespace {

// Tests the format's capability bits for the use. A sample mode of 0 or 1 fits any format, and a
// higher one needs the multisample bit; buffers and program code are not asked about samples.
bool CanMakeSurface(const hw::HwLayerCaps& caps, const HwResourceDesc& desc, SurfaceFormat format) {
  constexpr uint32_t kTexture = 1 << 18;
  constexpr uint32_t kBuffer = 1 << 22;
  constexpr uint32_t kProgramCode = 1 << 23;

  const uint32_t uses = caps.surface.format(format);
  const bool samplesFit = desc.sampleMode <= 1 || (uses & format_caps::kMultisample);
  switch (desc.kind) {
    case ResourceKind::DepthTarget: return (uses & format_caps::kDepthTiling) && samplesFit;
    case ResourceKind::ColorTarget:
    case ResourceKind::ColorTargetAlt: return (uses & format_caps::kRenderable) && samplesFit;
    case ResourceKind::Buffer: return uses & kBuffer;
    case ResourceKind::ProgramCode:
      return caps.pixel.codeInGpuMemory && caps.vertex.codeInGpuMemory && (uses & kProgramCode);
    default: return (uses & kTexture) && samplesFit;
  }
}

Ref<HwResource> CreateSurface(HwContext& context, const HwResourceDesc& desc, SurfaceFormat format,
                              SurfaceExtent extent) {
  if (!CanMakeSurface(context.caps(), desc, format)) return nullptr;
  // A placeholder takes no memory of its own, so there is nothing to initialize.
  if (desc.pool == ResourcePool::Placeholder) return MakeRef<HwPlaceholderSurface>(desc);

  Ref<HwSurface> surface;
  // The order matters: a buffer in client memory is taken here, before the choice between the
  // buffer classes.
  if (desc.pool == ResourcePool::Client) {
    surface = MakeRef<HwClientSurface>(desc);
  } else if (desc.kind != ResourceKind::Buffer || desc.pool == ResourcePool::PlainSystem) {
    surface = MakeRef<HwSurface>(desc);
  } else if (context.pathFlags.any(VertexPath::SystemBuffers)) {
    // Gets format and width at once, as it is returned without `initialize`; height and depth are
    // not passed on.
    return MakeRef<HwSystemSurface>(desc, format, extent.width);
  } else {
    surface = MakeRef<HwStreamBuffer>(desc);
  }
  return surface->initialize(context, format, extent) == ResourceResult::Ok ? surface : nullptr;
}

uint32_t DrawableCopyCount(HwContext& context, ResourceKind kind) {
  if (kind == ResourceKind::SharedWindowBuffer) return 1;
  const uint32_t gpus = context.kernel().getActiveGpuCount();
  // The clamp needs at least one active GPU. With 4 GPUs, a limit of 2 gives 2 copies and a limit
  // of 0 still gives 1.
  return kind == ResourceKind::Overlay ? std::clamp(context.caps().target.maxDrawableCopies, 1u, gpus) : gpus;
}

Ref<HwResource> CreateDrawableBuffer(HwContext& context, const HwResourceDesc& desc, SurfaceFormat format) {
  auto buffer = MakeRef<HwDrawableBuffer>(desc, DrawableCopyCount(context, desc.kind));
  return buffer->open(context, format) ? buffer : nullptr;
}

Ref<HwResource> CreateCompanion(HwContext& context, const HwResourceDesc& desc, SurfaceFormat format,
                                const HwResource* target) {
  // A companion belongs to a target and cannot be made alone; fragments also need the layer's
  // support.
  if (!target || (desc.kind == ResourceKind::Fragments && !context.caps().surface.fragmentSurfaces)) return nullptr;
  auto companion = MakeRef<CompanionBuffer>(desc, *target);
  return companion->allocateStorage(context, *target, format) ? companion : nullptr;
}

}  // namespace

Ref<HwResource> CreateHwResource(HwContext& context, const HwResourceDesc& desc, SurfaceFormat format,
                                 SurfaceExtent extent, HwResource* source) {
  // `TilingFor` indexes its table by the tile mode without a check, so a mode past the last must
  // stop here.
  if (static_cast<size_t>(format) >= kSurfaceFormatCount || desc.tileMode > TileMode::TiledVolumeThick) return nullptr;
  context.kernelContext().markActive();
  switch (desc.kind) {
    using enum ResourceKind;
    case DepthTarget:
    case ColorTarget:
    case ColorTargetAlt:
    case Texture1D:
    case Texture2D:
    case Texture3D:
    case TextureCube:
    case TextureArray:
    case Buffer:
    case ProgramCode: return CreateSurface(context, desc, format, extent);
    case WindowDepth:
    case WindowBack:
    case WindowFront:
    case WindowMultisample:
    case WindowMultisampleAlt:
    case WindowAuxiliary:
    case Screen:
    case SecondScreen:
    case Overlay:
    case SharedWindowBuffer: return CreateDrawableBuffer(context, desc, format);
    case ColorTiles:
    case HierarchicalDepth:
    case DepthTiles:
    case Fragments:
    case ResolveMask:
    case SharedDepthTiles: return CreateCompanion(context, desc, format, source);
    case Constants: return ConstantArray::Create(extent.width, format);
  }
  // Reached only by a number that names no kind.
  return nullptr;
}

Ref<HwResource> CreateHwSurfaceAlias(HwContext& context, const HwResourceDesc& desc, HwResource& source,
                                     uint64_t byteOffset, SurfaceFormat format, SurfaceExtent extent) {
  auto alias = MakeRef<HwSurfaceAlias>(desc, source);
  return alias->initialize(context, byteOffset, format, extent) ? alias : nullptr;
}

Ref<HwResource> CreateHwSurfaceView(HwContext& context, HwResource& source, ViewMode mode, uint32_t argument) {
  // `HwSurfaceView` refuses a companion in this mode, so one GPU's copy of it is made as a
  // `CompanionBuffer`.
  if (mode == ViewMode::GpuCopy && source.isCompanion()) {
    if (argument >= source.copyCount()) return nullptr;
    return MakeRef<CompanionBuffer>(static_cast<CompanionBuffer&>(source), argument);
  }
  auto view = MakeRef<HwSurfaceView>(source, mode, argument);
  return view->initialize(context) ? view : nullptr;
}

std::optional<uint64_t> QuerySurfaceSize(HwContext& context, const HwResourceDesc& desc, SurfaceFormat format,
                                         SurfaceExtent extent) {
  const hw::SurfaceLayoutRequest request = LayoutRequestFor(context.caps(), desc, format, extent);
  // A sample mode of 3, say, stands for no count, so there is no layout to ask for.
  if (request.samples == 0) return std::nullopt;
  hw::SurfaceLevels levels;
  return context.layer().surface.computeSurfaceLayout(context.layerContext(), request, levels).size;
}

// The depth of a drawable is its number of GPU copies, worked out anew from the active GPUs rather
// than read from its description.
uint32_t GetHwResourceDepth(HwContext& context, const HwResource& resource) {
  return resource.isDrawable() ? DrawableCopyCount(context, resource.kind()) : resource.description().depth;
}

}  // namespace vek::device
