/*
 * Keeps a shadow of the render state in `values_` and sends it to the hardware layer. A typical
 * setter stores its value, notes the change, and sends it at once. Where the hardware value is
 * made from several stored ones, the setter calls an `emit` method that works it out from the
 * shadow, so the store has to come first. What depends on the bound target asks `defersToTarget()`
 * and may be left for `emitTargetDependentState()`, which sends it from the shadow. Work that
 * belongs to the next draw is requested through `markDirty()`.
 */
#include <algorithm>
#include <cmath>

#include "base/bits.h"
#include "base/vec4.h"
#include "device/state/framebuffer.h"
#include "device/state/render_state.h"
#include "hw/overrides/override_shims.h"

namespace vek::device {

using hw::HwBlendFactor;
using hw::HwCompare;
using hw::HwFace;
using hw::HwPolygonMode;

namespace {

// Bounds the run of capabilities that starts at `CoordReplace0`, and with it the bits used in
// `coordReplaceMask`.
constexpr uint32_t kCoordReplaceUnits = 8;
constexpr uint32_t kSampleCounts[] = {0, 1, 2, 4, 6, 8};  // By `HwSampleCode`.

/// With alpha to one, every fragment's alpha is 1 after coverage has been taken from it. The hardware has no such
/// step, so the tests and factors that read alpha are worked out here.
bool AlphaIsOne(const RenderShadow& values) { return values.alphaToCoverage && values.alphaToOne; }

// Gives the alpha test's result for a fragment whose alpha is 1, with that alpha on the left:
// `Less` against 1.0 asks 1 < 1 and fails, while `GreaterEqual` against 0.5 passes.
bool OnePasses(HwCompare function, float reference) {
  switch (function) {
    case HwCompare::Never: return false;
    case HwCompare::Less: return 1 < reference;
    case HwCompare::Equal: return 1 == reference;
    case HwCompare::LessEqual: return 1 <= reference;
    case HwCompare::Greater: return 1 > reference;
    case HwCompare::NotEqual: return 1 != reference;
    case HwCompare::GreaterEqual: return 1 >= reference;
    case HwCompare::Always: break;
  }
  return true;
}

/// The processor writes the vertex colours as bytes, rounded to the nearest step of 1/255. The alpha reference takes
/// the same step there, so that a fragment of the reference's own alpha still equals it, as where the GPU places the
/// vertices and their colours stay floats.
float InByteSteps(float reference) {
  // The comparison is false for a NaN as well, so a NaN becomes 0 like any negative reference.
  const float clamped = reference > 0 ? std::min(reference, 1.0f) : 0.0f;
  // A reference of 0.5 gives 127.5, goes up to step 128, and comes back as about 0.50196.
  return std::floor(clamped * 255.0f + 0.5f) / 255.0f;
}

HwBlendFactor WithAlphaOne(HwBlendFactor factor) {
  switch (factor) {
    // With a source alpha of 1, the factor is 1 and its complement is 1 - 1 = 0.
    case HwBlendFactor::SrcAlpha: return HwBlendFactor::One;
    case HwBlendFactor::OneMinusSrcAlpha: return HwBlendFactor::Zero;
    case HwBlendFactor::SrcAlphaSaturate: return HwBlendFactor::OneMinusDstAlpha;
    default: return factor;
  }
}

/// The upper limit wins where the two cross; a NaN stays.
float Limited(float value, float lowest, float highest) { return std::min(std::max(value, lowest), highest); }

// Element 0 is the front face and element 1 the back. `Both` passes the two tests and so fills
// both elements. `offsetsFace()` reads `polygonMode` by the same numbering.
template <class T>
void StoreForFace(std::array<T, 2>& faces, HwFace face, const T& value) {
  if (face != HwFace::Back) faces[0] = value;
  if (face != HwFace::Front) faces[1] = value;
}

}  // namespace

// Works on a copy, so the forced values reach the caller while `values_` keeps what the setters
// stored.
RenderShadow HwRenderState::softwarePathValues() const {
  RenderShadow values = values_;
  const hw::HwOverrideSnapshot* snapshot = context_.layer().overrides.get();
  if (!snapshot || keepsOwnRaster_) return values;
  const hw::ForcedRasterArguments forced = hw::ForcedRaster(snapshot->block);
  // The layer culls the processor's triangles by the forced facing as it culls its own.
  if (forced.cullMode || forced.frontFace) values.cullEnable = false;
  // The test asks whether a value is forced at all, so a forced `false` replaces the stored one
  // too.
  if (forced.smoothShading) values.smoothShading = *forced.smoothShading;
  // Each face is sent apart, so a forced mode alone reaches both.
  if (forced.polygonMode)
    StoreForFace(values.polygonMode, forced.polygonFace.value_or(HwFace::Both), *forced.polygonMode);
  return values;
}

// Capabilities with a case of their own return from the switch. The rest reach the code below it,
// which takes them for coordinate replacement units.
void HwRenderState::setEnable(HwEnable capability, bool on) {
  const hw::HwStateLayer& layer = context_.layer();
  switch (capability) {
    using enum HwEnable;
    case AlphaTest:
      values_.alphaTestEnable = on;
      // The alpha test can discard a fragment, which bears on whether depth may be settled early,
      // so that choice is asked for again.
      markDirty(HwDirty::EarlyDepth);
      return send(entries().setAlphaTestEnable, on);
    case Blend: return send(entries().setBlendEnable, on);
    case ColorLogicOp: values_.logicOpEnable = on; return emitLogicOp();
    case CullFace: values_.cullEnable = on; return emitCullMode();
    case DepthTest: values_.depthTestEnable = on; return emitDepthTestEnable();
    case Dither: return send(entries().setDitherMode, on);
    case SmoothPointEmulation:
      values_.smoothPointEmulation = on;
      return values_.changes.set(ShadowChange::SmoothPointEmulation);
    case LineSmooth: return send(entries().setLineEndStyle, on);
    case EmulationUnit: values_.emulationUnitActive = on; return markDirty(HwDirty::InterpolatorControl);
    // The three offset switches belong to polygon modes, but the hardware takes one per face.
    // `emitPolygonOffsetEnables()` translates between them.
    case PolygonOffsetFill: return setPolygonOffsetEnable(HwPolygonMode::Fill, on);
    case PolygonOffsetLine: return setPolygonOffsetEnable(HwPolygonMode::Line, on);
    case PolygonOffsetPoint: return setPolygonOffsetEnable(HwPolygonMode::Point, on);
    case ScissorTest: values_.scissorEnable = on; return updateScissor();
    case StencilTest: values_.stencilEnable = on; return emitStencilEnable();
    case Multisample:
      // Whether the rasteriser takes samples goes with the targets, so they are sent again before the next draw.
      markDirty(HwDirty::Framebuffer);
      return send(entries().setSampleLocationsEnable, on);
    case AlphaToCoverage:
      // Stored before the two emitters run, because `AlphaIsOne()` reads it there to choose the
      // alpha function and blend factors.
      values_.alphaToCoverage = on;
      markDirty(HwDirty::EarlyDepth);
      send(entries().setAlphaToCoverage, on);
      emitAlphaFunc();
      return emitBlendFunc();
    case AlphaToOne:
      // The exchange stores the new value even when the method returns here. Without alpha to
      // coverage, `AlphaIsOne()` is false before and after, so nothing sent would differ; the
      // `AlphaToCoverage` case sends both again when it is switched.
      if (std::exchange(values_.alphaToOne, on) == on || !values_.alphaToCoverage) return;
      emitAlphaFunc();
      return emitBlendFunc();
    case SampleCoverage: return send(entries().setSampleMaskEnable, on);
    case ClearValues:
      values_.sendsClearColor = on;
      markDirty(HwDirty::Framebuffer);
      return send(entries().setDepthClearOverride, on);
    case VertexLimitCheck:
      // The limit is needed just where the chip does not clamp fetches itself. `EmitIndexRange()`
      // reads this flag, and the `Streams` mark asks for the streams to be sent again.
      validation_.checkVertexLimit = on && !context_.caps().draw.clampsFetches;
      return markDirty(HwDirty::Streams);
    case VertexBypass: return send(layer.vertex.setBypassBit, on);
    case LineStipple:
      values_.lineStippleEnable = on;
      values_.changes.set(ShadowChange::LineStippleEnable);
      return send(entries().setLineStippleEnable, on);
    case PointSprites:
      // No entry is called here: the setting goes out with the interpolator control, and an
      // unchanged value costs nothing.
      if (StoreIfChanged(values_.pointSprites, on)) markDirty(HwDirty::InterpolatorControl);
      return;
    case PrimitiveRestart: values_.primitiveRestart = on; return send(layer.draw.setIndexControlEnable, on);
    case FramebufferSrgb: return send(entries().setFramebufferSrgb, on);
    default: break;
  }

  // The subtraction is unsigned, so a capability below `CoordReplace0` wraps to a huge number and
  // is refused by the same test that refuses units from 8 up.
  const uint32_t unit = ToUnderlying(capability) - ToUnderlying(HwEnable::CoordReplace0);
  if (unit >= kCoordReplaceUnits || ExtractBits(values_.coordReplaceMask, unit, 1) == on) return;
  // The bit is known to differ from `on` here, so flipping it sets it right: a mask of 0b001 with
  // unit 2 turned on becomes 0b101.
  values_.coordReplaceMask ^= 1u << unit;
  // Binding the fragment program is what says which of its inputs are replaced.
  markDirty(HwDirty::InterpolatorControl | HwDirty::FragmentProgram);
}

// Needs a framebuffer to be set. The emitters that can run without one ask `defersToTarget()`
// first.
const HwResource& HwRenderState::referenceSurface() const { return framebuffer_->getReferenceSurface(); }

/// True when what depends on the target need not be sent now, since all of it will be before the next draw.
bool HwRenderState::defersToTarget() {
  // Sending now takes a framebuffer, this state being the bound one, and no target work
  // outstanding. Otherwise the call also marks `TargetDependent`, so it is more than a query: from
  // then on, further calls defer until that mark is cleared.
  if (framebuffer_ && context_.boundState() == this &&
      !validation_.dirty.any(HwDirty::Framebuffer | HwDirty::TargetDependent))
    return false;
  markDirty(HwDirty::TargetDependent);
  return true;
}

// `Framebuffer` and `TargetDependent` must be clear before this runs, or the emitters that ask
// `defersToTarget()` would put their work off again and send nothing. The values come from the
// shadow, which includes those set while sending was deferred.
void HwRenderState::emitTargetDependentState() {
  updateGuardBand();
  updateViewport();
  updateScissor();
  emitStencilEnable();
  // This and the stencil call above ask for early and hierarchical depth to be worked out again,
  // so the steps that serve those marks belong after this method.
  emitDepthTestEnable();
  emitFrontFace();
  send(entries().setRasterRule, referenceSurface().isTopDown());
  emitSamplePositions();
  send(entries().setPolygonOffset, values_.polygonOffsetFactor, values_.polygonOffsetUnits);
  send(entries().setBlendColor, values_.blendColor);
  send(entries().setBlendEquation, values_.blendEquationRgb, values_.blendEquationAlpha);
  emitBlendFunc();
  emitTessellation();
}

void HwRenderState::setClipPlane(uint32_t plane, const hw::HwVector& equation) {
  if (plane >= kHwClipPlanes) return;
  values_.clipPlanes[plane] = equation;
  values_.changes.set(ShadowChange::ClipPlanes);
  send(entries().setClipPlane, plane, equation);
}

void HwRenderState::setClipPlaneEnable(uint32_t plane, bool on) {
  // Plane 2 turned on in a mask of 0b001 gives 0b101. A plane out of range leaves the mask as it
  // was, though it is still sent.
  setClipPlaneMask(plane < kHwClipPlanes ? InsertBits(values_.clipPlaneMask, plane, 1, on) : values_.clipPlaneMask);
}

void HwRenderState::setClipPlaneMask(uint32_t mask) {
  // Bits beyond the hardware's planes are dropped here, so the shadow holds just what can be sent.
  values_.clipPlaneMask = mask & LowMask(kHwClipPlanes);
  values_.changes.set(ShadowChange::ClipPlaneEnables);
  send(entries().setClipPlaneEnables, values_.clipPlaneMask);
}

void HwRenderState::setFrontFace(HwWinding winding) {
  values_.frontFace = winding;
  // Noted before the emitter, which may return early; readers of the change flags see the new
  // winding even when sending is deferred.
  values_.changes.set(ShadowChange::FrontFace);
  emitFrontFace();
}

// The flag sent is true for clockwise on a top-down surface and for counter-clockwise on a
// bottom-up one, and false for the two mixed cases. A change of target can therefore flip it with
// the winding unchanged.
void HwRenderState::emitFrontFace() {
  if (defersToTarget()) return;
  // A surface that is stored top-down is a mirror image.
  send(entries().setFrontFace, (values_.frontFace == HwWinding::Clockwise) == referenceSurface().isTopDown());
}

void HwRenderState::setCullMode(hw::HwCullMode mode) {
  values_.cullMode = mode;
  emitCullMode();
}

void HwRenderState::emitCullMode() {
  values_.changes.set(ShadowChange::Cull);
  // Disabled culling is sent as the mode `None`, while the chosen mode stays in the shadow and
  // returns when culling is enabled again.
  send(entries().setCullMode, values_.cullEnable ? values_.cullMode : hw::HwCullMode::None);
}

void HwRenderState::setShadeModel(bool smooth) {
  values_.smoothShading = smooth;
  values_.changes.set(ShadowChange::ShadeModel);
  send(entries().setShadeModel, smooth);
}

void HwRenderState::setPolygonMode(HwFace face, HwPolygonMode mode) {
  StoreForFace(values_.polygonMode, face, mode);
  values_.changes.set(ShadowChange::PolygonModes);
  send(entries().setPolygonMode, face, mode);
  // A face takes its offset switch from its mode, so a new mode can change it. With the offset
  // enabled for `Line` alone, moving the front face from `Fill` to `Line` turns its offset on.
  emitPolygonOffsetEnables();
}

void HwRenderState::setPolygonOffset(float factor, float units) {
  values_.polygonOffsetFactor = factor;
  values_.polygonOffsetUnits = units;
  values_.changes.set(ShadowChange::PolygonOffset);
  send(entries().setPolygonOffset, factor, units);
}

void HwRenderState::setPolygonOffsetEnable(HwPolygonMode mode, bool on) {
  values_.polygonOffsetEnable[ToUnderlying(mode)] = on;
  values_.changes.set(ShadowChange::PolygonOffsetEnables);
  emitPolygonOffsetEnables();
}

// Takes `Front` or `Back`; `Both` has no element of its own in `polygonMode`.
bool HwRenderState::offsetsFace(HwFace face) const {
  return values_.polygonOffsetEnable[ToUnderlying(values_.polygonMode[ToUnderlying(face)])];
}

void HwRenderState::emitPolygonOffsetEnables() {
  send(entries().setPolygonOffsetEnable, offsetsFace(HwFace::Front), offsetsFace(HwFace::Back));
  updateGuardBand();
}

void HwRenderState::setLineWidth(float width) {
  values_.lineWidth = width;
  values_.changes.set(ShadowChange::LineWidth);
  send(entries().setLineWidth, width);
}

void HwRenderState::setLineStipple(uint32_t factor, uint16_t pattern) {
  values_.lineStippleFactor = factor;
  values_.changes.set(ShadowChange::LineStipple);
  // The repeat factor goes out less one to fit a byte: 1 to 256 become 0 to 255. The shadow keeps
  // the factor as given.
  send(entries().setLineStipple, static_cast<uint8_t>(factor - 1), pattern);
}

void HwRenderState::setPointSize(float width, float height) {
  // A zero width or height is stored as 1, before the limits are applied.
  values_.pointWidth = width == 0 ? 1 : width;
  values_.pointHeight = height == 0 ? 1 : height;
  emitPointSize();
}

void HwRenderState::setPointSizeMin(float size) {
  values_.pointSizeMin = size;
  send(entries().setPointSizeMin, size);
  // The size sent has the limits already worked in, so a new limit means sending the size again.
  emitPointSize();
}

void HwRenderState::setPointSizeMax(float size) {
  values_.pointSizeMax = size;
  send(entries().setPointSizeMax, size);
  emitPointSize();
}

// Limits the size on its way out and leaves the shadow as it was. A width of 10 under a maximum of
// 8 is sent as 8; if the maximum later rises to 16, 10 is sent.
void HwRenderState::emitPointSize() {
  values_.changes.set(ShadowChange::PointSize);
  send(entries().setPointSize, Limited(values_.pointWidth, values_.pointSizeMin, values_.pointSizeMax),
       Limited(values_.pointHeight, values_.pointSizeMin, values_.pointSizeMax));
}

void HwRenderState::setPointSpriteCoords(float s0, float s1, float t0, float t1) {
  values_.spriteCoords = {s0, s1, t0, t1};
  markDirty(HwDirty::InterpolatorControl);
  send(entries().setPointSpriteCoords, s0, s1, t0, t1);
}

void HwRenderState::setLineTextureRange(float start, float end) {
  values_.lineTextureRange = {start, end};
  send(entries().setLineStippleRange, start, end);
}

void HwRenderState::setTessellation(uint32_t mode, float factor, float second) {
  values_.tessellationMode = mode;
  values_.tessellationFactor = factor;
  values_.tessellationSecond = second;
  emitTessellation();
}

void HwRenderState::emitTessellation() {
  // The second factor is raised to the minimum here, not in the setter, so the shadow keeps the
  // requested one.
  send(entries().setTessellation, values_.tessellationMode, values_.sentTessellationFactor(),
       std::max(values_.tessellationSecond, values_.tessellationMin));
}

void HwRenderState::setSamplePositions(hw::HwSampleCode code, std::span<const float> pairs) {
  RenderShadow::SamplePositions& positions = values_.samplePositions[ToUnderlying(code)];
  // Two floats make one position, so code 3, with 4 samples, takes at most 8. A shorter span
  // leaves the remaining stored floats untouched. The code must lie within `kSampleCounts`.
  const size_t count = std::min<size_t>(pairs.size(), 2 * kSampleCounts[ToUnderlying(code)]);
  std::copy_n(pairs.begin(), count, positions.pairs.begin());
  // An empty span or a first value of exactly -1 marks the code as having no positions, and the
  // emitter then skips it. The count is tested first so that an empty span is never read.
  positions.set = count != 0 && pairs[0] != -1.0f;
  emitSamplePositions();
}

void HwRenderState::emitSamplePositions() {
  if (defersToTarget()) return;
  const uint32_t samples = referenceSurface().description().samples;
  // Looks for the code whose count matches the target: 4 samples find code 3. Positions for other
  // counts wait in the shadow until such a target is bound.
  for (uint32_t code = 0; code < std::size(kSampleCounts); ++code) {
    const RenderShadow::SamplePositions& positions = values_.samplePositions[code];
    if (kSampleCounts[code] == samples && positions.set)
      send(entries().setSamplePositions, hw::HwSampleCode{code}, positions.pairs);
  }
}

void HwRenderState::setSampleCoverage(float value, bool invert) { send(entries().setSampleCoverage, value, invert); }

void HwRenderState::setSampleMask(uint8_t mask) { send(entries().setSampleMaskByte, mask); }

void HwRenderState::setAlphaFunc(HwCompare function, float reference) {
  values_.alphaFunc = function;
  values_.alphaRef = reference;
  emitAlphaFunc();
}

void HwRenderState::emitAlphaFunc() {
  HwCompare function = values_.alphaFunc;
  // When alpha is known to be 1 the test has one outcome for every fragment, so it is sent as a
  // constant: `Less` with a reference of 0.5 becomes `Never`. The shadow keeps the real function.
  if (AlphaIsOne(values_)) function = OnePasses(function, values_.alphaRef) ? HwCompare::Always : HwCompare::Never;
  send(entries().setAlphaFunc, function,
       validation_.softwareVertexPath ? InByteSteps(values_.alphaRef) : values_.alphaRef);
}

// To be called once `softwareVertexPath` has its new value, which `emitAlphaFunc()` reads.
// References that sit on a byte step, such as 0 and 1, are the same on both paths and need no
// sending; 0.5 does.
void HwRenderState::vertexPathChanged() {
  if (InByteSteps(values_.alphaRef) != values_.alphaRef) emitAlphaFunc();
}

void HwRenderState::emitDepthTestEnable() {
  // Marked before the deferral test, so the depth decisions are renewed whether or not the switch
  // itself is sent now.
  markDirty(HwDirty::DepthChange | HwDirty::EarlyDepth | HwDirty::HierarchicalDepth);
  // The test is sent as off when the target has no depth, and the stored wish survives for a later
  // target that has. `framebuffer_` can be read because `defersToTarget()` returns true without
  // one.
  if (!defersToTarget()) send(entries().setDepthTestEnable, values_.depthTestEnable && framebuffer_->hasDepth());
}

void HwRenderState::setDepthFunc(HwCompare function) {
  values_.depthFunc = function;
  markDirty(HwDirty::DepthChange | HwDirty::EarlyDepth | HwDirty::HierarchicalDepth);
  send(entries().setDepthFunc, function);
}

void HwRenderState::setDepthMask(bool write) {
  values_.depthWriteMask = write;
  markDirty(HwDirty::DepthChange | HwDirty::EarlyDepth | HwDirty::HierarchicalDepth);
  send(entries().setDepthWrite, write);
}

void HwRenderState::emitStencilEnable() {
  markDirty(HwDirty::EarlyDepth | HwDirty::HierarchicalDepth);
  // As with depth, a target without stencil has the test sent as off while the shadow keeps the
  // request.
  if (!defersToTarget()) send(entries().setStencilEnable, values_.stencilEnable && framebuffer_->hasStencil());
}

void HwRenderState::setStencilFunc(HwFace face, HwCompare function, uint8_t reference, uint8_t mask) {
  values_.stencilFunc = function;
  values_.stencilRef = reference;
  send(entries().setStencilFunc, face, function, reference, mask);
}

void HwRenderState::setStencilOp(HwFace face, const HwStencilOps& ops) {
  StoreForFace(values_.stencilOps, face, ops);
  markDirty(HwDirty::EarlyDepth | HwDirty::HierarchicalDepth);
  send(entries().setStencilOp, face, ops.fail, ops.depthFail, ops.pass);
}

void HwRenderState::setStencilWriteMask(uint32_t front, uint32_t back) {
  send(entries().setStencilWriteMask, front, back);
}

void HwRenderState::setBlendFunc(const HwBlendFactors& factors) {
  values_.blendFactors = factors;
  emitBlendFunc();
}

void HwRenderState::emitBlendFunc() {
  // The swap is made while sending, so turning alpha to one off brings the stored factors back.
  // `SrcAlpha` with `OneMinusSrcAlpha` goes out as `One` with `Zero`.
  const auto sent = [&](HwBlendFactor factor) { return AlphaIsOne(values_) ? WithAlphaOne(factor) : factor; };
  const HwBlendFactors& factors = values_.blendFactors;
  send(entries().setBlendFunc, sent(factors.srcRgb), sent(factors.dstRgb), sent(factors.srcAlpha),
       sent(factors.dstAlpha));
}

void HwRenderState::setBlendEquation(hw::HwBlendEquation rgb, hw::HwBlendEquation alpha) {
  values_.blendEquationRgb = rgb;
  values_.blendEquationAlpha = alpha;
  send(entries().setBlendEquation, rgb, alpha);
}

void HwRenderState::setBlendColor(const hw::HwVector& color) {
  // Kept because `emitTargetDependentState()` sends the colour again.
  values_.blendColor = color;
  send(entries().setBlendColor, color);
}

void HwRenderState::setLogicOp(uint32_t operation) {
  values_.logicOp = operation;
  emitLogicOp();
}

// Enable and operation share one value, in which 0 means off. Operations are therefore sent one
// higher: operation 0 goes out as 1, and stays distinct from a disabled one.
void HwRenderState::emitLogicOp() { send(entries().setLogicOp, values_.logicOpEnable ? values_.logicOp + 1 : 0); }

void HwRenderState::setColorMask(bool red, bool green, bool blue, bool alpha) {
  send(entries().setColorWriteMask, red, green, blue, alpha);
}

}  // namespace vek::device
