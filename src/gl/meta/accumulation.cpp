/*
 * Carries out accumulation operations, the accumulation clear and the averaging of two surfaces as
 * meta draws and region copies. `AccumulateBackEnd` checks the framebuffers, finds the buffer's
 * region and passes it to `Accumulate`, which rewrites the operation as a scale and bias on stored
 * values. Since a chip may hold values in a biased form, whatever reads or writes the buffer must
 * go through `EncodingOf`. Operations that need window colour fetch the read surface first, while
 * the others work from the accumulation buffer alone.
 */
#include "gl/meta/accumulation.h"

#include "context/names/object_lock.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/clear_back_end.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/pieces.h"
#include "gl/meta/read_source.h"
#include "gl/meta/region_copy.h"
#include "gl/state/drawable.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::ContextLinks;

namespace {

constexpr Vec4 Splat(float value) { return {value, value, value, value}; }

/// destination = destination * keep + source * weight.
bool AddWeighted(const ContextLinks& context, const SurfaceRegion& source, float weight,
                 const SurfaceRegion& destination, float keep, std::optional<hw::HwRect> scissor) {
  device::HwContext& hw = *context.hw;
  // The outer loop splits the source over the destination, and the inner one splits the
  // destination over the same area onto itself, so that each draw samples one texture from each.
  // The inner mapping is one to one: a pixel reads back its own old value.
  for (const SourcePiece& piece :
       SplitSourcePieces(hw, *source.surface->resource, MetaRect::Of(source), MetaRect::Of(destination))) {
    for (const SourcePiece& own : SplitSourcePieces(hw, *destination.surface->resource, piece.area, piece.area)) {
      // Parameters and textures go in pairs: `keep` with the destination's texture, `weight` with
      // the source's. The shader does the sum, so the destination is both sampled and drawn to.
      const MetaShading sum{.program = MetaProgram::WeightedSum,
                            .parameters = {Splat(keep), Splat(weight)},
                            .textures = {own.texture, piece.texture}};
      // A failure stops here, and pieces already drawn stay changed.
      if (!Meta(context).draw({sum, {.color = AttachmentOf(destination)}, {.scissor = scissor}, piece.area}))
        return false;
    }
  }
  return true;
}

/// How the accumulation buffer holds a value a: as a * scale + bias. A chip whose targets keep no negative fixed-point
/// values holds (a + 1) / 2, which keeps GL's range of -1 to 1.
struct AccumEncoding {
  float scale = 1, bias = 0;
};

AccumEncoding EncodingOf(const ContextLinks& context, const SurfaceRegion& accum) {
  // Floating-point formats hold negative values themselves, so the bias is for fixed-point formats
  // on chips with unsigned targets. There -1 is stored as 0, 0 as 0.5 and 1 as 1.
  const bool biased =
      context.hw->caps().fixedPointTargetsUnsigned && !GetSurfaceFormatInfo(accum.surface->format).isFloat;
  return biased ? AccumEncoding{0.5f, 0.5f} : AccumEncoding{};
}

/// Nothing while a framebuffer object is drawn to.
std::optional<SurfaceRegion> AccumRegion(const ContextLinks& context) {
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  const std::optional<context::WindowRect> image = framebuffers.draw().rect(*context.hw);
  // The region takes its size from the draw framebuffer's image, not from the accumulation
  // surface.
  if (!image || !framebuffers.accumSurface || !framebuffers.isWindow(framebuffers.draw())) return std::nullopt;
  return RegionOf({framebuffers.accumSurface}, {0, 0, image->width, image->height});
}

// Copies the buffer to each selected draw buffer that has a surface and passes over those without
// one. `options` is a copy, so the colour mask set here affects no other operation.
bool Return(const ContextLinks& context, const SurfaceRegion& accum, CopyOptions options) {
  options.colorMask = context.state->framebuffer.colorMask;
  const FramebufferObject& framebuffer = Framebuffers(context).draw();
  for (const context::ColorBuffer buffer : framebuffer.drawBuffers().buffers) {
    const TargetSurfaces& target = framebuffer.color(buffer);
    if (target && !CopySurfaceRegion(context, accum, {target, 0, 0, accum.width, accum.height}, options)) return false;
  }
  return true;
}

/// Each operation on the value a that the buffer holds, as a scale and a bias of what it stores.
bool Accumulate(const ContextLinks& context, const SurfaceRegion& accum, AccumOperation operation, float value) {
  // Below, s = a * k + b is the stored form of a, and each operation is solved for the new s. The
  // biased encoding has k = b = 0.5.
  const auto [k, b] = EncodingOf(context, accum);
  CopyOptions scaled{.program = MetaProgram::ScaleAndBias, .scissor = ScissorOf(*context.state)};
  const auto scaleAndBias = [&](float scale, float bias) {
    // Changes the shared options and returns a copy of them, so the scissor set above goes with
    // every operation.
    scaled.parameters = {Splat(scale), Splat(bias)};
    return scaled;
  };
  switch (operation) {
    // Undoes the encoding: a * value = s * value / k - value * b / k. Biased with value 1 this is
    // 2s - 1, so a stored 0.75 returns 0.5.
    case AccumOperation::Return: return Return(context, accum, scaleAndBias(value / k, -value * b / k));
    // (a + value) * k + b is s + value * k; the bias is already in s and must not be added twice.
    case AccumOperation::Add: return CopySurfaceRegion(context, accum, accum, scaleAndBias(1, value * k));
    case AccumOperation::Multiply:
      // Scales about the bias rather than about 0. Biased with value 0.5, a stored 1 becomes 0.5 +
      // 0.25 = 0.75, which decodes to 0.5.
      return CopySurfaceRegion(context, accum, accum, scaleAndBias(value, b * (1 - value)));
    case AccumOperation::Accumulate:
    case AccumOperation::Load: break;
  }

  // This object and `readDrawable` live to the end of the function, so they span the draws that
  // use the read surface.
  const WindowReadSection window(context);
  const SurfaceRegion color =
      PrepareReadSurface(context, {0, 0, static_cast<int32_t>(accum.width), static_cast<int32_t>(accum.height)});
  if (!color) return false;
  const ReadFromReadDrawable readDrawable(context);
  // Load replaces what is stored, so it has to supply the bias. Accumulate keeps the old s with
  // factor 1, bias included, and adds just the scaled colour.
  return operation == AccumOperation::Load ? CopySurfaceRegion(context, color, accum, scaleAndBias(value * k, b))
                                           : AddWeighted(context, color, value * k, accum, 1, scaled.scissor);
}

}  // namespace

context::GlResult AccumulateBackEnd(const ContextLinks& context, AccumOperation operation, float value) {
  const context::NamespaceSection section(*context.names);
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  // Return, Multiply and Add take nothing from the read buffer, so they are allowed without one,
  // though the read framebuffer must still be the window.
  const bool reads = operation == AccumOperation::Accumulate || operation == AccumOperation::Load;
  if (!framebuffers.isWindow(framebuffers.draw()) || !framebuffers.isWindow(framebuffers.read()) ||
      (reads && !framebuffers.read().readColor()))
    return context::GlResult::InvalidOperation;
  // The drawable may keep its buffer from what it draws to now, as a pbuffer does from a smaller level.
  if (!framebuffers.accumSurface) return context::GlResult::InvalidOperation;
  // The checks above leave a missing image as the reason for an empty region, and that is reported
  // as out of memory, like a failed draw.
  const std::optional<SurfaceRegion> accum = AccumRegion(context);
  return accum && Accumulate(context, *accum, operation, value) ? context::GlResult::Ok
                                                                : context::GlResult::OutOfMemory;
}

bool ClearAccumBuffer(const ContextLinks& context) {
  const std::optional<SurfaceRegion> accum = AccumRegion(context);
  // Having no buffer to clear counts as success.
  if (!accum) return true;
  const auto [k, b] = EncodingOf(context, *accum);
  const Vec4& clear = context.state->framebuffer.clearAccum;
  // The clear value is stored encoded like any other: in the biased form a clear to 0 writes 0.5.
  const Vec4 stored = {clear[0] * k + b, clear[1] * k + b, clear[2] * k + b, clear[3] * k + b};
  return Meta(context).draw({.shading = {.parameters = {stored}},
                             .target = {.color = AttachmentOf(*accum)},
                             .writes = {.scissor = ScissorOf(*context.state)},
                             .area = MetaRect::Of(*accum)});
}

bool AverageSurfaceRegions(const ContextLinks& context, const SurfaceRegion& source, const SurfaceRegion& destination) {
  // A mean needs no decoding, because equal weights that add up to 1 leave a shared bias as it
  // was: stored 0.2 and 0.6 give 0.4.
  return AddWeighted(context, source, 0.5f, destination, 0.5f, std::nullopt);
}

}  // namespace vek::gl
