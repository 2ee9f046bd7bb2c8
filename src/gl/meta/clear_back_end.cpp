#include "gl/meta/clear_back_end.h"

#include <algorithm>
#include <cmath>

#include "config/settings.h"
#include "context/names/object_lock.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/accumulation.h"
#include "gl/meta/meta_modules.h"
#include "gl/pixel/span/convert_rows.h"
#include "gl/state/conversions.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::ContextLinks;
using hw::HwRect;

namespace {

constexpr float kByteMax = 255;

/// Buffers of floats of any width, packed ones among them, keep the clear colour as the application gave it, as they
/// keep what a draw writes; a buffer without a sign stores a negative channel as 0 either way.
bool TakesUnclampedColor(SurfaceFormat format) {
  const std::optional<PixelFormat> pixels = PixelFormatOfSurface(format);
  return pixels && IsFloatType(pixels->type);
}

/// Whether the colour units round a clear colour for `format` themselves: its red, green and blue keep more than
/// eight bits, which a step of 1/255 taken first would throw away.
bool KeepsItsOwnSteps(SurfaceFormat format) {
  const std::optional<PixelFormat> pixels = PixelFormatOfSurface(format);
  return pixels && ColorWriteSteps(*pixels) != kByteSteps;
}

/// The colour that a clear writes into a buffer of `format`. Eight-bit buffers take it in whole steps of 1/255,
/// but where the write encodes red, green and blue to sRGB those are left for the encoding, which rounds them as
/// it rounds a draw's: a step taken in linear light first would lose the dark shades. Wider buffers take it as
/// the colour units round it to their own steps.
Vec4 ClearColorFor(const GLStateRecord& state, SurfaceFormat format, bool srgbWrites = false) {
  Vec4 color = state.framebuffer.clearColor;
  const bool byteSteps = !KeepsItsOwnSteps(format);
  if (!TakesUnclampedColor(format))
    for (size_t c = 0; c < color.size(); ++c) {
      color[c] = ClampFloat(color[c], 0, 1);
      if (byteSteps && (!srgbWrites || c == 3)) color[c] = std::trunc(color[c] * kByteMax) * (1 / kByteMax);
    }
  if (state.visual.indexMode)
    color[0] = ClampFloat(state.framebuffer.clearIndex / static_cast<float>(state.visual.indexMax()), 0, 1);
  return color;
}

MetaRect WholeOf(const device::HwContext& hw, const TargetSurfaces& surfaces) {
  const HwRect image = surfaces.surface->resource->originRect(hw);
  return MetaRect::Of(HwRect{0, 0, image.width, image.height});
}

/// The draw that clears the colour buffers.
struct ColorClear {
  MetaShading shading;
  MetaWrites writes;
};

/// The draw that clears depth and stencil, and the target mode that it is drawn in.
struct DepthStencilClear {
  MetaWrites writes;
  std::optional<device::TargetProperty> mode;
};

/// One glClear of the draw framebuffer, which has a surface.
class FramebufferClear {
 public:
  explicit FramebufferClear(const ContextLinks& context)
      : context_(context),
        hw_(*context.hw),
        state_(*context.state),
        values_(state_.framebuffer),
        framebuffer_(Framebuffers(context).draw()),
        area_(WholeOf(hw_, framebuffer_.firstTarget())),
        scissor_(ScissorOf(state_)) {
    for (const context::ColorBuffer buffer : framebuffer_.drawBuffers().buffers) {
      const TargetSurfaces& target = framebuffer_.color(buffer);
      if (!target) continue;
      // The hardware's targets follow each other without gaps.
      slots_ = slots_ << 1 | 1;
      if (!first_) first_ = &target;
    }
  }

  /// Clears the colour buffers through their companion, where that is the way.
  void clearColorCompanion() {
    if (!clearsColorByCompanion()) return;
    hw_.state().setClearColor(ClearColorFor(state_, first_->format()));
    device::FastClearCompanion(hw_, *first_->companionA->resource);
  }

  /// The draw that clears the colour buffers, unless there is nothing to clear or their companion does it.
  std::optional<ColorClear> colorDraw() const {
    if (!first_ || values_.colorMask == kNoColorWrites || clearsColorByCompanion() || masksIndices())
      return std::nullopt;
    const bool srgb = state_.enabled(Enable::FramebufferSrgb);
    return ColorClear{{.colorSlots = slots_, .parameters = {ClearColorFor(state_, first_->format(), srgb)}},
                      {.colorMask = values_.colorMask, .srgb = srgb}};
  }

  /// In colour-index mode, whether the write mask keeps some bits of the indices that are there.
  bool masksIndices() const {
    return first_ && state_.visual.indexMode && values_.colorMask != kNoColorWrites &&
           values_.indexWriteMask != state_.visual.indexMax();
  }

  /// Clears the indices under a write mask that keeps some of their bits: the kept bits are taken out of each index,
  /// then the clear index's other bits are put in.
  bool clearMaskedIndices() {
    const auto max = static_cast<GLuint>(state_.visual.indexMax());
    const GLuint mask = values_.indexWriteMask;
    const GLuint index = static_cast<GLuint>(values_.clearIndex) & mask;
    bool done = true;
    for (const auto& [value, operation] : {std::pair{~mask & max, GL_AND}, std::pair{index, GL_OR}}) {
      Vec4 color = ClearColorFor(state_, first_->format());
      color[0] = static_cast<float>(value) / static_cast<float>(max);
      done &= draw({.colorSlots = slots_, .parameters = {color}},
                   {.colorMask = values_.colorMask, .logicOp = static_cast<uint32_t>(operation - GL_CLEAR)});
    }
    return done;
  }

  /// Clears depth and stencil where their companion alone does it, or gives the draw that clears them.
  std::optional<DepthStencilClear> depthAndStencil(GLbitfield buffers) {
    const TargetSurfaces& target = framebuffer_.depthStencil();
    const bool depth = (buffers & GL_DEPTH_BUFFER_BIT) && values_.depthMask;
    // Stencil values that nobody has defined go with the depth: clearing both is the cheaper way. Only the window's
    // own stencil can be known so: an attachment of a framebuffer object may hold what an upload put there.
    const bool undefinedStencil = !values_.stencilDefined && Framebuffers(context_).isWindow(framebuffer_);
    const bool stencil = (buffers & GL_STENCIL_BUFFER_BIT) || (depth && undefinedStencil);
    const MetaWrites writes{
        .colorMask = kNoColorWrites,
        .depth = depth ? std::optional(values_.clearDepth) : std::nullopt,
        .stencilMask = static_cast<uint8_t>(stencil ? values_.stencilWriteMask[context::kFront] : 0),
        .stencil = static_cast<uint8_t>(values_.clearStencil)};
    if (!target || (!depth && writes.stencilMask == 0)) return std::nullopt;

    const bool hasStencil = hw_.caps().surface.format(target.format()) & format_caps::kStencil;
    const bool clearsAll = depth && coversAll() && (writes.stencilMask == UINT8_MAX || !hasStencil);
    if (!clearsAll || !target.companionA || !config::CurrentSettings.FastDepthStencilClear)
      return DepthStencilClear{writes};

    hw_.state().setClearDepth(values_.clearDepth);
    hw_.state().setClearStencil(writes.stencil);
    device::FastClearCompanion(hw_, *target.companionA->resource);
    if (!hw_.caps().surface.fastDepthClear) return DepthStencilClear{writes, device::TargetProperty::DepthClear};
    if (target.companionB) device::FastClearCompanion(hw_, *target.companionB->resource);
    return std::nullopt;
  }

  bool draw(const MetaShading& shading, MetaWrites writes, std::optional<device::TargetProperty> mode = {}) {
    writes.scissor = scissor_;
    return Meta(context_).draw({shading, {.framebuffer = &framebuffer_.hardware(), .mode = mode}, writes, area_});
  }

 private:
  bool clearsColorByCompanion() const {
    return first_ && values_.colorMask != kNoColorWrites && !masksIndices() && slots_ == 1 && first_->companionA &&
           hw_.caps().surface.fastColorClear &&
           (hw_.caps().surface.format(first_->format()) & format_caps::kFastColorClear) && coversAll() &&
           values_.colorMask == MetaWrites().colorMask;
  }

  bool coversAll() const {
    return !scissor_ ||
           *scissor_ == HwRect{0, 0, static_cast<int32_t>(area_.width), static_cast<int32_t>(area_.height)};
  }

  const ContextLinks& context_;
  device::HwContext& hw_;
  const GLStateRecord& state_;
  const context::FramebufferGroup& values_;
  const FramebufferObject& framebuffer_;
  const MetaRect area_;
  const std::optional<HwRect> scissor_;
  uint32_t slots_ = 0;
  const TargetSurfaces* first_ = nullptr;
};

}  // namespace

std::optional<HwRect> ScissorOf(const GLStateRecord& state) {
  if (!state.enabled(Enable::ScissorTest)) return std::nullopt;
  return state.fragmentOps.scissor;
}

context::GlResult ClearBackEnd(const ContextLinks& context, GLbitfield buffers) {
  const context::NamespaceSection section(*context.names);
  if (!Framebuffers(context).draw().firstTarget()) return context::GlResult::Ok;
  FramebufferClear clear(context);
  bool done = true;
  const std::optional<DepthStencilClear> depth = clear.depthAndStencil(buffers);
  const std::optional<ColorClear> color =
      buffers & GL_COLOR_BUFFER_BIT ? clear.colorDraw() : std::optional<ColorClear>();
  if (depth && color) {
    // One draw writes the colours, the depth and the stencil: the pixels are visited once. The depth unit's clear
    // mode, where the depth goes that way, bears on the depth and the stencil alone.
    MetaWrites writes = color->writes;
    writes.depth = depth->writes.depth;
    writes.stencilMask = depth->writes.stencilMask;
    writes.stencil = depth->writes.stencil;
    done &= clear.draw(color->shading, writes, depth->mode);
  } else {
    if (depth) done &= clear.draw({}, depth->writes, depth->mode);
    if (color) done &= clear.draw(color->shading, color->writes);
    if (!color && (buffers & GL_COLOR_BUFFER_BIT)) clear.clearColorCompanion();
  }
  if ((buffers & GL_COLOR_BUFFER_BIT) && clear.masksIndices()) done &= clear.clearMaskedIndices();
  if (buffers & GL_ACCUM_BUFFER_BIT) done &= ClearAccumBuffer(context);
  return done ? context::GlResult::Ok : context::GlResult::OutOfMemory;
}

void ClearColorCompanions(const ContextLinks& context) {
  if (context.hw->caps().surface.fastColorClear) return;
  const context::NamespaceSection section(*context.names);
  const FramebufferObject& framebuffer = Framebuffers(context).draw();
  for (const context::ColorBuffer buffer : framebuffer.drawBuffers().buffers) {
    const TargetSurfaces& target = framebuffer.color(buffer);
    for (const device::GpuSurfaceRef& companion : {target.companionA, target.companionB})
      if (companion) device::ResetCompanion(*context.hw, *companion->resource);
  }
}

void ClearNewColorSurface(const ContextLinks& context, const TargetSurfaces& surfaces) {
  if (!surfaces || !(context.state->visual.indexMode || config::CurrentSettings.ClearNewSurfaces)) return;
  Meta(context).draw({.shading = {.parameters = {ClearColorFor(*context.state, surfaces.format())}},
                      .target = {.color = AttachmentOf(surfaces)},
                      .area = WholeOf(*context.hw, surfaces)});
}

bool FillSurfaceRect(const ContextLinks& context, const TargetSurfaces& surfaces, const HwRect& rect,
                     const Vec4& color) {
  return surfaces && Meta(context).draw({.shading = {.parameters = {color}},
                                         .target = {.color = AttachmentOf(surfaces)},
                                         .area = MetaRect::Of(rect)});
}

}  // namespace vek::gl
