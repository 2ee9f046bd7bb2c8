#include "jit/draw/render_copy.h"

#include <algorithm>

#include "device/hw_context.h"
#include "device/resource/hw_resource.h"
#include "device/state/framebuffer.h"
#include "device/state/render_state.h"
#include "jit/draw/draw_context.h"
#include "jit/draw/texture_loans.h"

namespace vek::jit {

using device::ShadowChange;
using hw::HwCullMode;

namespace {

constexpr uint32_t kFirstPolygonMode = 4;  // Triangles and every mode after them.

/// Clip factors that keep every vertex inside the guard band, so that only the frustum clips.
constexpr float kNoGuardBand = 10000.0f;
constexpr float kGuardShrink = 128.0f;

ResolvedPolygonMode ResolvePolygonMode(const SoftVapRenderCopy& copy, uint32_t primitiveMode) {
  if (primitiveMode < kFirstPolygonMode) return ResolvedPolygonMode::NotPolygons;
  const auto [front, back] = copy.polygonModes;
  hw::HwPolygonMode mode = front;
  if (front != back) {
    if (!copy.cullEnabled) return ResolvedPolygonMode::ByFacing;
    // With the front face culled, only back faces are left to draw.
    if (copy.cullFace == HwCullMode::Front) mode = back;
  }
  return static_cast<ResolvedPolygonMode>(mode);
}

void CopyChanged(SoftVapRenderCopy& copy, const device::RenderShadow& values, Flags<ShadowChange> changes) {
  using enum ShadowChange;
  if (changes.any(FrontFace)) copy.frontFace = values.frontFace;
  if (changes.any(Cull)) {
    copy.cullEnabled = values.cullEnable && values.cullMode != HwCullMode::None;
    copy.cullFace = values.cullMode;
  }
  if (changes.any(ShadeModel)) copy.smoothShading = values.smoothShading;
  if (changes.any(Viewport)) copy.viewport = values.viewport;
  if (changes.any(ClipPlaneEnables)) copy.planeMask = values.clipPlaneMask;
  if (changes.any(ClipPlanes)) copy.planes = values.clipPlanes;
  if (changes.any(PolygonModes)) copy.polygonModes = values.polygonMode;
  if (changes.any(LineWidth)) copy.lineWidth = values.lineWidth;
  if (changes.any(LineStippleEnable)) copy.lineStippleEnable = values.lineStippleEnable;
  if (changes.any(LineStipple)) copy.lineStippleFactor = values.lineStippleFactor;
  if (changes.any(PolygonOffsetEnables)) copy.polygonOffsetEnable = values.polygonOffsetEnable;
  if (changes.any(PolygonOffset)) {
    copy.polygonOffsetFactor = values.polygonOffsetFactor;
    copy.polygonOffsetUnits = values.polygonOffsetUnits;
  }
  if (changes.any(PointSize)) {
    copy.pointWidth = values.pointWidth;
    copy.pointHeight = values.pointHeight;
  }
  if (changes.any(SmoothPointEmulation)) copy.pointSprites = values.smoothPointEmulation;
}

}  // namespace

void PrepareSoftVapProgramState(SoftVapDrawContext& draw, device::HwRenderState& state, uint32_t primitiveMode) {
  // Another render state may have changed anything; this one's marks say what changed since the last batch.
  const bool switched = std::exchange(draw.lastState, &state) != &state;
  Flags<ShadowChange> changes = state.takeChanges();
  // New settings may force other values on the layer, which the copy follows.
  const hw::HwOverrideSnapshot* overrides = draw.hardware->layer().overrides.get();
  const uint32_t overrideSerial = overrides ? overrides->serial : 0;
  // Both are taken whatever the other says, so that the serial is kept on a switch too.
  const bool newSettings = std::exchange(draw.overrideSerial, overrideSerial) != overrideSerial;
  if (switched || newSettings) changes = Flags<ShadowChange>::fromBits(~0u);
  SoftVapRenderCopy& copy = draw.copy;
  if (changes.any()) {
    CopyChanged(copy, state.softwarePathValues(), changes);
    const bool wholeTarget = draw.hardware->pathFlags.any(device::VertexPath::FullViewport);
    copy.guardBandUsable = state.guardBandUsable(wholeTarget);
    draw.batchDirty |= kBatchViewportDirty;
  }
  copy.polygonMode = ResolvePolygonMode(copy, primitiveMode);
  copy.depthUnit = device::PolygonOffsetUnit(draw.hardware->caps(), state.framebuffer());
}

void RefreshDrawFlags(SoftVapDrawContext& draw, uint32_t& modeWord, uint32_t& optionWord) {
  const device::HwContext& hardware = *draw.hardware;
  const uint32_t flags = hardware.pathFlags.bits();
  const uint32_t pathMode = hardware.vertexPathMode();
  if (flags == draw.cachedPathFlags && pathMode == draw.cachedPathMode) return;
  const uint32_t triangles = kModeTriangleOutput | kModeDrawsTriangles;
  if (pathMode != 0) {
    modeWord = (modeWord | kModeVertexPathMode) & ~triangles;
  } else {
    modeWord &= ~kModeVertexPathMode;
  }
  if (hardware.pathFlags.any(device::VertexPath::BalancedToProcessor) && pathMode == 0) {
    modeWord |= triangles;
    optionWord |= kOptionBalancedTriangles;
  } else {
    modeWord &= ~triangles;
    optionWord &= ~kOptionBalancedTriangles;
  }
  draw.batchDirty = kBatchViewportDirty;
  draw.cachedPathFlags = flags;
  draw.cachedPathMode = pathMode;
}

JitViewportRequest UpdateViewportTransform(const SoftVapDrawContext& draw, uint32_t optionWord,
                                           hw::HwPrimitive drawnAs) {
  const SoftVapRenderCopy& copy = draw.copy;
  const hw::HwViewport& viewport = copy.viewport;
  const float w = viewport.width * draw.xScale, h = viewport.height * draw.yScale;
  const float x = viewport.x * draw.xScale, y = viewport.y * draw.yScale;
  const float w1 = w + 1, h1 = h + 1;

  JitViewportRequest request{
      .context = draw.jit, .acquireImage = VertexTextureLoans::Acquire, .releaseImage = VertexTextureLoans::Release};
  // The render state keeps y upwards, so the window's y grows with the clip-space y.
  request.values = {w * 0.5f, h * 0.5f, viewport.zFar - viewport.zNear, x + w * 0.5f, y + h * 0.5f, viewport.zNear};

  GuardBand band = draw.guardBand;
  if (draw.guardBandShrink)
    band = {band.xMin + kGuardShrink, band.xMax - kGuardShrink, band.yMin + kGuardShrink, band.yMax - kGuardShrink};
  const uint32_t pathMode = draw.hardware->vertexPathMode();
  // Points and lines are cut at the viewport's sides and then drawn whole, so that their width may reach past it as
  // GL has it. So are polygons drawn as outlines or points, whose outline goes on along the cut.
  const bool outlines = drawnAs != hw::HwPrimitive::Triangles || copy.polygonMode == ResolvedPolygonMode::Lines ||
                        copy.polygonMode == ResolvedPolygonMode::Points ||
                        copy.polygonMode == ResolvedPolygonMode::ByFacing;
  // Factors in the order x maximum, x minimum, y minimum, y maximum.
  if (outlines) {
    request.scales.fill(1.0f);
  } else if (pathMode != 0 && !(pathMode & kPathModeSelection)) {
    request.scales.fill(kNoGuardBand);
  } else if ((optionWord & kOptionBalancedTriangles) || !copy.guardBandUsable || (pathMode & kPathModeSelection)) {
    request.scales.fill(1.0f);
  } else {
    // A band that ends inside the viewport, as the older chips' does on a window wider than it, cuts nothing: the
    // planes stay at the viewport's sides.
    const auto factor = [](float limit, float value) { return limit == 0.0f ? 1.0f : std::max(value, 1.0f); };
    request.scales = {
        factor(band.xMax, ((band.xMax - x) * 2 - w1) / w1), factor(band.xMin, ((x - band.xMin) * 2 + w1) / w1),
        factor(band.yMin, ((y - band.yMin) * 2 + h1) / h1), factor(band.yMax, ((band.yMax - y) * 2 - h1) / h1)};
  }
  UpdateClipPlanes(copy, request);
  return request;
}

bool ReachesPastViewport(const JitViewportRequest& request) {
  return std::ranges::any_of(request.scales, [](float scale) { return scale != 1.0f; });
}

void UpdateClipPlanes(const SoftVapRenderCopy& copy, JitViewportRequest& request) {
  request.planeCount = 0;
  for (uint32_t plane = 0; plane < device::kHwClipPlanes; ++plane) {
    if (!(copy.planeMask & (1u << plane))) continue;
    const hw::HwVector& p = copy.planes[plane];
    request.planes[request.planeCount++] = {p[0], p[1], p[2], p[3]};
  }
}

std::optional<uint32_t> BatchRunFlags(const SoftVapRenderCopy& copy, hw::HwPrimitive mode) {
  uint32_t flags = kRunOpDropOutside | kRunOpCountClipped;
  // Culling is of polygons: points and lines are drawn whichever faces it takes.
  const bool polygons = mode != hw::HwPrimitive::Points && !hw::IsLinePrimitive(mode);
  if (copy.cullEnabled && polygons) {
    if (copy.cullFace == HwCullMode::Both) return std::nullopt;
    // The orientation bit says which winding is culled: the front face's or the other.
    const bool frontIsClockwise = copy.frontFace == device::HwWinding::Clockwise;
    const bool cullsFront = copy.cullFace == HwCullMode::Front;
    flags |= kRunOpCullFacing | ((cullsFront != frontIsClockwise) ? 0u : uint32_t{kRunOpKeepPositive});
  }
  if (!copy.smoothShading) flags |= kRunOpFlatColors;
  return flags;
}

}  // namespace vek::jit
