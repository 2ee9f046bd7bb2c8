#include "gl/meta/accumulation.h"

#include "context/drawable.h"
#include "context/names/object_lock.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/clear.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/pieces.h"
#include "gl/meta/read_source.h"
#include "gl/meta/region_copy.h"
#include "gl/state/state_record.h"

namespace vek {
namespace {

constexpr Vec4 Splat(float value) { return {value, value, value, value}; }

/// destination = destination * keep + source * weight.
bool AddWeighted(const ContextLinks& context, const SurfaceRegion& source, float weight,
                 const SurfaceRegion& destination, float keep, std::optional<HwRect> scissor) {
  HwContext& hw = *context.hw;
  for (const SourcePiece& piece :
       SplitSourcePieces(hw, *source.surface->resource, MetaRect::Of(source), MetaRect::Of(destination))) {
    for (const SourcePiece& own : SplitSourcePieces(hw, *destination.surface->resource, piece.area, piece.area)) {
      const MetaShading sum{.program = MetaProgram::WeightedSum,
                            .parameters = {Splat(keep), Splat(weight)},
                            .textures = {own.texture, piece.texture}};
      if (!Meta(context).draw({sum, {.color = AttachmentOf(destination)}, {.scissor = scissor}, piece.area}))
        return false;
    }
  }
  return true;
}

/// Nothing while a framebuffer object is drawn to.
std::optional<SurfaceRegion> AccumRegion(const ContextLinks& context) {
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  const std::optional<WindowRect> image = framebuffers.draw().rect(*context.hw);
  if (!image || !framebuffers.accumSurface || !framebuffers.isWindow(framebuffers.draw())) return std::nullopt;
  return RegionOf({framebuffers.accumSurface}, {0, 0, image->width, image->height});
}

bool Return(const ContextLinks& context, const SurfaceRegion& accum, CopyOptions options) {
  options.colorMask = context.state->framebuffer.colorMask;
  const FramebufferObject& framebuffer = Framebuffers(context).draw();
  for (const ColorBuffer buffer : framebuffer.drawBuffers().buffers) {
    const TargetSurfaces& target = framebuffer.color(buffer);
    if (target && !CopySurfaceRegion(context, accum, {target, 0, 0, accum.width, accum.height}, options)) return false;
  }
  return true;
}

bool Accumulate(const ContextLinks& context, const SurfaceRegion& accum, AccumOperation operation, float value) {
  CopyOptions scaled{
      .program = MetaProgram::ScaleAndBias, .parameters = {Splat(value)}, .scissor = ScissorOf(*context.state)};
  if (operation == AccumOperation::Return) return Return(context, accum, scaled);
  if (operation == AccumOperation::Add) scaled.parameters = {Splat(1), Splat(value)};
  if (operation == AccumOperation::Add || operation == AccumOperation::Multiply)
    return CopySurfaceRegion(context, accum, accum, scaled);

  const SurfaceRegion color =
      PrepareReadSurface(context, {0, 0, static_cast<int32_t>(accum.width), static_cast<int32_t>(accum.height)});
  if (!color) return false;
  const ReadFromReadDrawable readDrawable(context);
  return operation == AccumOperation::Load ? CopySurfaceRegion(context, color, accum, scaled)
                                           : AddWeighted(context, color, value, accum, 1, scaled.scissor);
}

}  // namespace

GlResult AccumulateBackEnd(const ContextLinks& context, AccumOperation operation, float value) {
  const NamespaceSection section(*context.names);
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  const bool reads = operation == AccumOperation::Accumulate || operation == AccumOperation::Load;
  if (!framebuffers.isWindow(framebuffers.draw()) || !framebuffers.isWindow(framebuffers.read()) ||
      (reads && !framebuffers.read().readColor()))
    return GlResult::InvalidOperation;
  const std::optional<SurfaceRegion> accum = AccumRegion(context);
  return accum && Accumulate(context, *accum, operation, value) ? GlResult::Ok : GlResult::OutOfMemory;
}

bool ClearAccumBuffer(const ContextLinks& context) {
  const std::optional<SurfaceRegion> accum = AccumRegion(context);
  return !accum || Meta(context).draw({.shading = {.parameters = {context.state->framebuffer.clearAccum}},
                                       .target = {.color = AttachmentOf(*accum)},
                                       .writes = {.scissor = ScissorOf(*context.state)},
                                       .area = MetaRect::Of(*accum)});
}

bool AverageSurfaceRegions(const ContextLinks& context, const SurfaceRegion& source, const SurfaceRegion& destination) {
  return AddWeighted(context, source, 0.5f, destination, 0.5f, std::nullopt);
}

}  // namespace vek
