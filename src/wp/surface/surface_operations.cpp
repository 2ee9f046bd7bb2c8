/*
 * Copies between surface regions, loads the palette for colour-index copies and selects the GPUs
 * that run later commands, all through the driver's own drawing code. The copy and the palette
 * load enter the context's objects first. The palette and the GPU mask live in the context's meta
 * state, so each call builds on what earlier ones left there.
 */
#include "wp/surface/surface_operations.h"

#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "device/state/render_state.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/read_source.h"
#include "gl/meta/texture_transfer.h"

namespace vek::wp {

using context::ContextLinks;
using gl::MetaProgram;

bool CopyIntoRegion(const ContextLinks& context, const gl::SurfaceRegion& destination, const gl::SurfaceRegion& source,
                    CopyKind kind) {
  // Indexed by CopyKind, so the order must match the enum: EvenColumns has the value 3 and picks
  // the fourth program.
  constexpr MetaProgram kPrograms[] = {MetaProgram::Copy, MetaProgram::Depth, MetaProgram::Stencil,
                                       MetaProgram::EvenColumns, MetaProgram::OddColumns};
  const context::NamespaceSection section(*context.names);
  // An empty source stops the test before its surface is dereferenced. A depth-format texture
  // without companionA is read as it is; other depth sources are prepared first, for the copied
  // rectangle only.
  const bool fromDepthTarget = source && IsDepthFormat(source.format()) &&
                               (source.companionA || !device::IsTextureKind(source.surface->resource->kind()));
  const hw::HwRect rect{static_cast<int32_t>(source.x), static_cast<int32_t>(source.y),
                        static_cast<int32_t>(source.width), static_cast<int32_t>(source.height)};
  return gl::CopySurfaceRegion(context, fromDepthTarget ? gl::PrepareDepthSource(context, source, rect) : source,
                               destination, {.program = kPrograms[static_cast<size_t>(kind)]});
}

bool LoadIndexPalette(const ContextLinks& context, std::span<const uint32_t> entries) {
  const context::NamespaceSection section(*context.names);
  device::GpuSurfaceRef& palette = gl::Meta(context).palette;
  const auto count = static_cast<uint32_t>(entries.size());
  // Index 0 is transparent: it becomes the overlay's key colour.
  constexpr uint32_t kColorKey = 0x00FF00FF;
  std::vector<uint32_t> colors(entries.begin(), entries.end());
  // The caller's entries are const, so the key colour goes into a copy. The check keeps front()
  // from being called on an empty list.
  if (!colors.empty()) colors.front() = kColorKey;
  // Made on the first load and reused afterwards. A failed allocation leaves it null, so the call
  // returns false and the next one tries again.
  if (!palette)
    palette = device::AllocGpuSurfaceEvicting(*context.hw, {.format = SurfaceFormat::Rgbx8,
                                                            .width = count,
                                                            .kind = device::ResourceKind::Texture2D,
                                                            .usage = device::UsageClass::Anywhere});
  // The palette is an image one row high with four bytes for each entry: 16 entries make a 16 by 1
  // upload of 64 bytes.
  return palette && gl::UploadImageRect(context, *palette, {0, 0, static_cast<int32_t>(count), 1},
                                        reinterpret_cast<const uint8_t*>(colors.data()), entries.size_bytes());
}

void SetGpuMask(const ContextLinks& context, uint32_t gpuMask) {
  // Sharing has to happen while the old mask is still in force, since it concerns what the GPUs of
  // that mask drew.
  const bool changes = gl::Meta(context).gpuMask != gpuMask;
  if (changes) {
    // What these GPUs drew the others now draw from.
    gl::Framebuffers(context).shareDrawnImages();
    gl::ShareOwedImages(context);
  }
  // Each part of an occlusion count ends on the GPUs that began it, and the parts add up.
  device::HwRenderState& state = *context.renderState;
  // A query is taken only while this context's state is the one bound to the hardware context;
  // otherwise there is none to suspend here.
  device::HwQuery* const counting =
      changes && context.hw->boundState() == &state ? state.activeQuery(device::HwQueryType::Occlusion).get() : nullptr;
  if (counting) counting->suspend(*context.hw);
  gl::Meta(context).gpuMask = gpuMask;
  // The hardware context gets the mask even when it has not changed; only the sharing, the note
  // and the query's pause are skipped then.
  context.hw->setDeviceMask(gpuMask);
  if (changes) gl::Framebuffers(context).noteDrawingGpus();
  if (counting) counting->resume(*context.hw);
}

}  // namespace vek::wp
