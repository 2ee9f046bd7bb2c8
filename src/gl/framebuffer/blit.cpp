#include "gl/framebuffer/blit.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "context/names/object_lock.h"
#include "gl/driver_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/clear_back_end.h"
#include "gl/meta/framebuffer_blit.h"
#include "gl/state/gl_error.h"

namespace vek::gl {
namespace {

constexpr GLbitfield kDepthStencilBits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

/// One axis of a blit rectangle, whose ends come in either order.
struct Interval {
  int64_t from, to;

  bool reversed() const { return to < from; }
  int64_t start() const { return std::min(from, to); }
  int64_t length() const { return std::abs(to - from); }
};

struct BlitRect {
  Interval x, y;

  bool empty() const { return x.length() == 0 || y.length() == 0; }
};

/// Along one axis, the part of the source that lies within its surface, and the part of the destination that it lands
/// on at the scale and offset of the whole rectangles: a pixel whose source lies outside keeps what it holds.
struct ClippedAxis {
  float from, fromLength, to, toLength;
};

std::optional<ClippedAxis> ClipAxis(const Interval& from, const Interval& to, uint32_t size) {
  const double start = double(from.start()), end = start + double(from.length());
  const double inStart = std::max(start, 0.0), inEnd = std::min(end, double(size));
  if (inStart >= inEnd) return std::nullopt;
  const double scale = double(to.length()) / double(from.length());
  // Where the axis flips, the start of the source lands at the end of the destination.
  const bool flipped = from.reversed() != to.reversed();
  const double lead = (flipped ? end - inEnd : inStart - start) * scale;
  return ClippedAxis{float(inStart), float(inEnd - inStart), float(double(to.start()) + lead),
                     float((inEnd - inStart) * scale)};
}

/// The regions of one blit between `source` and `destination`, or none where no source pixel lies within its surface.
std::optional<std::pair<SurfaceRegion, SurfaceRegion>> ClipRegions(const BlitRect& from, const BlitRect& to,
                                                                   const TargetSurfaces& source,
                                                                   const TargetSurfaces& destination) {
  const std::optional<ClippedAxis> x = ClipAxis(from.x, to.x, source.surface->width);
  const std::optional<ClippedAxis> y = ClipAxis(from.y, to.y, source.surface->height);
  if (!x || !y) return std::nullopt;
  return std::pair{SurfaceRegion{source, x->from, y->from, x->fromLength, y->fromLength},
                   SurfaceRegion{destination, x->to, y->to, x->toLength, y->toLength}};
}

/// A drawable takes the image in every selected buffer; a framebuffer object only in attachment 0.
std::vector<TargetSurfaces> ColorDestinations(const BackEndFramebufferState& framebuffers) {
  const FramebufferObject& draw = framebuffers.draw();
  std::vector<TargetSurfaces> destinations;
  for (const context::ColorBuffer buffer : draw.drawBuffers().buffers) {
    const bool eligible = framebuffers.isWindow(draw) || buffer == context::AttachmentBuffer(0);
    if (eligible && draw.color(buffer)) destinations.push_back(draw.color(buffer));
  }
  return destinations;
}

/// Samples cannot be scaled, nor converted while they stay samples; depth is never converted.
bool CanBlit(const TargetSurfaces& source, const TargetSurfaces& destination, bool scaled) {
  if (!source || !destination) return false;
  const bool keepsSamples = source.samples() > 1 && destination.samples() > 1;
  if (scaled && (source.samples() > 1 || destination.samples() > 1)) return false;
  if (keepsSamples && source.samples() != destination.samples()) return false;
  return source.format() == destination.format() || !(keepsSamples || IsDepthFormat(source.format()));
}

/// Whether both framebuffers have the depth and the stencil buffer that the mask names.
bool BothHaveDepthAndStencil(const context::ContextLinks& context, GLbitfield mask) {
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  for (const FramebufferObject* framebuffer : {&framebuffers.read(), &framebuffers.draw()}) {
    if ((mask & GL_DEPTH_BUFFER_BIT && !framebuffer->hasDepthBuffer()) ||
        (mask & GL_STENCIL_BUFFER_BIT && !framebuffer->hasStencilBuffer(*context.hw)))
      return false;
  }
  return true;
}

context::GlResult Blit(const context::ContextLinks& context, const BlitRect& from, const BlitRect& to, GLbitfield mask,
                       bool linear) {
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  const bool scaled = from.x.length() != to.x.length() || from.y.length() != to.y.length();
  const TargetSurfaces& color = framebuffers.read().readColor();
  const std::vector<TargetSurfaces> colorDestinations = ColorDestinations(framebuffers);
  const TargetSurfaces& depth = framebuffers.read().depthStencil();
  const TargetSurfaces& depthDestination = framebuffers.draw().depthStencil();

  // Everything is checked before anything is drawn.
  const bool copiesColor = mask & GL_COLOR_BUFFER_BIT;
  const bool copiesDepth = mask & kDepthStencilBits;
  if (copiesColor && (colorDestinations.empty() || !CanBlit(color, colorDestinations.front(), scaled)))
    return context::GlResult::InvalidOperation;
  if (copiesDepth && (!BothHaveDepthAndStencil(context, mask) || !CanBlit(depth, depthDestination, scaled)))
    return context::GlResult::InvalidOperation;

  BlitOptions options{.linear = linear,
                      .flipX = from.x.reversed() != to.x.reversed(),
                      .flipY = from.y.reversed() != to.y.reversed(),
                      .scissor = ScissorOf(*context.state)};
  const auto blit = [&](const TargetSurfaces& source, const TargetSurfaces& destination) {
    const auto regions = ClipRegions(from, to, source, destination);
    return !regions || BlitSurfaceRegions(context, regions->second, regions->first, options);
  };
  if (copiesColor) {
    for (const TargetSurfaces& destination : colorDestinations) {
      if (!blit(color, destination)) return context::GlResult::OutOfMemory;
    }
  }
  options.aspects = mask & kDepthStencilBits;
  if (copiesDepth && !blit(depth, depthDestination)) return context::GlResult::OutOfMemory;
  return context::GlResult::Ok;
}

context::GlResult CheckBlit(const context::ContextLinks& context, GLbitfield mask, GLenum filter) {
  if (Framebuffers(context).status(FramebufferTarget::Both) != GL_FRAMEBUFFER_COMPLETE_EXT)
    return context::GlResult::InvalidFramebufferOperation;
  if (mask & ~(GL_COLOR_BUFFER_BIT | kDepthStencilBits)) return context::GlResult::InvalidValue;
  if (filter == GL_NEAREST) return context::GlResult::Ok;
  if (mask & kDepthStencilBits) return context::GlResult::InvalidOperation;
  return filter == GL_LINEAR ? context::GlResult::Ok : context::GlResult::InvalidEnum;
}

}  // namespace

void BlitFramebufferCore(DriverContext& context, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                         GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter) {
  if (mask == 0) return;
  const context::NamespaceSection section(*context.names);
  const BlitRect from{{srcX0, srcX1}, {srcY0, srcY1}};
  const BlitRect to{{dstX0, dstX1}, {dstY0, dstY1}};
  context::GlResult result = CheckBlit(context, mask, filter);
  if (result == context::GlResult::Ok && !from.empty() && !to.empty())
    result = Blit(context, from, to, mask, filter == GL_LINEAR);
  RecordGLError(context, result);
}

}  // namespace vek::gl
