// Placing the viewport and the scissor box on each GPU's view of the target.
#include <algorithm>
#include <utility>

#include "device/state/display_geometry.h"
#include "device/state/framebuffer.h"
#include "device/state/render_state.h"

namespace vek::device {

using hw::HwRect;
using hw::HwViewport;
using hw::ScissorRecord;
using hw::ViewportRecord;

namespace {

// Sizes the record arrays in updateViewport and updateScissor; ViewCount caps a surface's copies
// at it, so neither loop runs past its array.
constexpr uint32_t kMaxViews = 4;

uint32_t ViewCount(const HwResource& surface) { return std::min(surface.copyCount(), kMaxViews); }

ViewportRecord PlaceViewport(const HwContext& context, const HwResource& surface, uint32_t view, HwViewport viewport) {
  const SurfaceOrigin origin = surface.bufferOrigin(view);
  const HwRect rect = surface.originRect(context, view);
  viewport.x += static_cast<float>(rect.x);
  if (surface.isTopDown()) {
    viewport.y = static_cast<float>(rect.y + rect.height) - viewport.y;
    viewport.height = -viewport.height;
  } else {
    viewport.y += static_cast<float>(rect.y);
  }
  // Rotation comes last, because it takes the viewport already shifted and flipped, with the size
  // from the surface's description instead of the view's rect.
  if (surface.supportsRotation()) {
    const hw::SurfaceDescription& display = surface.description(view);
    viewport = RotateViewport(viewport, surface.viewRotation(view), display.width, display.height);
  }
  return {.originX = origin.x, .originY = origin.y, .viewRect = rect, .viewport = viewport};
}

// Callers pass the viewport before PlaceViewport has shifted it, so only the rect's size counts
// and its x and y are left out.
bool Covers(const HwViewport& viewport, const HwRect& rect) {
  return viewport.x <= 0 && viewport.y <= 0 && viewport.x + viewport.width >= static_cast<float>(rect.width) &&
         viewport.y + viewport.height >= static_cast<float>(rect.height);
}

// Clamps both edges into the current span and truncates them to whole pixels. Start 0 and length
// 100, met with from -10 and extent 50, give start 0 and length 40; an interval wholly outside
// gives length 0, as does a negative extent.
void IntersectSpan(int32_t& start, int32_t& length, float from, float extent) {
  const auto within = [&](float edge) {
    return static_cast<int32_t>(
        std::min(std::max(static_cast<float>(start), edge), static_cast<float>(start + length)));
  };
  const int32_t first = within(from);
  length = std::max(within(from + extent) - first, 0);
  start = first;
}

}  // namespace

void HwRenderState::setViewport(const HwViewport& viewport) {
  values_.viewport = viewport;
  values_.changes.set(ShadowChange::Viewport);
  updateViewport();
  // On the software vertex path the scissor box may be cut to the viewport, so it has to follow
  // the value just stored.
  if (validation_.softwareVertexPath) updateScissor();
}

void HwRenderState::setViewportRect(float x, float y, float width, float height) {
  setViewport({x, y, width, height, values_.viewport.zNear, values_.viewport.zFar});
}

void HwRenderState::setDepthRange(float zNear, float zFar) {
  const HwViewport& now = values_.viewport;
  setViewport({now.x, now.y, now.width, now.height, zNear, zFar});
}

void HwRenderState::updateViewport() {
  if (defersToTarget()) return;
  const HwResource& surface = referenceSurface();
  const uint32_t views = ViewCount(surface);
  std::array<ViewportRecord, kMaxViews> records;
  for (uint32_t view = 0; view < views; ++view)
    records[view] = PlaceViewport(context_, surface, view, values_.viewport);

  // Without clipping at the viewport, only the scissor keeps a primitive inside it.
  hw::GuardBandParameters guardBand = validation_.guardBand;
  // guardBand is a copy: turning it off for a viewport smaller than the target leaves
  // validation_.guardBand alone, so a later viewport that covers the target gets it again.
  guardBand.enable &= Covers(values_.viewport, records[0].viewRect);
  send(entries().setViewports, std::span<const ViewportRecord>(records).first(views), guardBand);
}

hw::ViewportRecord HwRenderState::placedViewport() const {
  return PlaceViewport(context_, referenceSurface(), 0, values_.viewport);
}

bool HwRenderState::guardBandUsable(bool wholeTarget) const {
  if (!framebuffer_ || !guardBandEnabled()) return false;
  return !wholeTarget || Covers(values_.viewport, referenceSurface().originRect(context_));
}

void HwRenderState::setScissorBox(const HwRect& box) {
  values_.scissorBox = box;
  updateScissor();
}

void HwRenderState::setViewportScissor(bool on) {
  // The exchange stands first so that the flag is stored even off the software path, where the box
  // does not depend on it.
  if (std::exchange(validation_.viewportScissor, on) != on && validation_.softwareVertexPath) updateScissor();
}

ScissorRecord HwRenderState::scissorRecordOf(uint32_t view) const {
  const HwResource& surface = referenceSurface();
  const SurfaceOrigin origin = surface.bufferOrigin(view);
  const HwRect rect = surface.originRect(context_, view);

  HwRect box = ClampBox(values_.scissorEnable ? values_.scissorBox : HwRect{0, 0, rect.width, rect.height}, rect.width,
                        rect.height);
  if (validation_.softwareVertexPath && validation_.viewportScissor) {
    // Vertices that the processor has transformed are not clipped to the viewport.
    IntersectSpan(box.x, box.width, values_.viewport.x, values_.viewport.width);
    IntersectSpan(box.y, box.height, values_.viewport.y, values_.viewport.height);
  }
  // Flipped after the cut, since the viewport's y counts from the unflipped edge, and before
  // rect.y is added, since the formula works within the view: in a height of 600, y 100 with box
  // height 200 becomes y 300.
  if (surface.isTopDown()) box.y = rect.height - box.height - box.y;
  box.x += rect.x;
  box.y += rect.y;

  // testOff stays false on the software vertex path even with the scissor disabled, because the
  // box may then carry the viewport cut.
  ScissorRecord record{.originX = origin.x,
                       .originY = origin.y,
                       .viewRect = rect,
                       .surfaceBox = box,
                       .testOff = !values_.scissorEnable && !validation_.softwareVertexPath,
                       .placement = surface.isDrawable()};
  if (surface.isDrawable()) {
    record.displayWidth = surface.description(view).width;
    record.displayHeight = surface.description(view).height;
    record.rotates = surface.supportsRotation();
    record.rotation = record.rotates ? surface.viewRotation(view) : 0;
  }
  record.displayBox = DisplayBoxOf(record);
  return record;
}

void HwRenderState::updateScissor() {
  if (defersToTarget()) return;
  const uint32_t views = ViewCount(referenceSurface());
  std::array<ScissorRecord, kMaxViews> records;
  for (uint32_t view = 0; view < views; ++view) records[view] = scissorRecordOf(view);
  send(entries().setScissorRects, std::span<const ScissorRecord>(records).first(views));
}

void HwRenderState::setGuardBandMode(GuardBandMode mode) {
  values_.guardBandMode = mode;
  values_.changes.set(ShadowChange::GuardBandLimits);
  updateGuardBand();
}

void HwRenderState::setGuardBandLimits(float across, float down) {
  values_.guardBandLimitX = across;
  values_.guardBandLimitY = down;
  values_.changes.set(ShadowChange::GuardBandLimits);
  updateGuardBand();
}

// UnlessOffset needs the adaptive capability and no offset on either face; whatever the mode, a
// surface with more than one copy gets no guard band.
bool HwRenderState::guardBandEnabled() const {
  const bool offsets = offsetsFace(hw::HwFace::Front) || offsetsFace(hw::HwFace::Back);
  const bool wanted =
      values_.guardBandMode == GuardBandMode::On ||
      (values_.guardBandMode == GuardBandMode::UnlessOffset && context_.caps().state.adaptiveGuardBand && !offsets);
  return wanted && referenceSurface().copyCount() == 1;
}

void HwRenderState::updateGuardBand() {
  // While deferred, validation_.guardBand stays untouched, so the next call that gets through
  // still sees the difference.
  if (defersToTarget()) return;
  hw::GuardBandParameters& applied = validation_.guardBand;
  const bool enable = guardBandEnabled();
  const bool limitsChanged = applied.limitX != values_.guardBandLimitX || applied.limitY != values_.guardBandLimitY;
  applied.limitX = values_.guardBandLimitX;
  applied.limitY = values_.guardBandLimitY;
  // Limits changed while the guard band is off are stored but not sent; enabling it later sends
  // them. Sending goes through updateViewport, as the guard band travels with the viewports.
  if (std::exchange(applied.enable, enable) == enable && !(enable && limitsChanged)) return;
  // The processor's vertex path copies the guard band again, for a target that changed under it.
  values_.changes.set(ShadowChange::GuardBandLimits);
  updateViewport();
}

}  // namespace vek::device
