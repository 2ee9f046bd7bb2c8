/*
 * Works out from GL state which punt conditions hold and writes them to the context's `PuntState`.
 * The update functions pass true or false for a bit, so a condition that has ended is cleared as
 * well as set. Switches, raster values, blend factors and the colour mask are read from their
 * applied copies, so a caller must store those first and update the bits afterwards.
 */
#include "gl/state/punt_conditions.h"

#include "config/application.h"
#include "config/settings.h"
#include "context/state/punt_state.h"
#include "gl/state/state_record.h"

namespace vek::gl {
namespace {

constexpr auto kExemptFromColorOpsFallback = static_cast<config::Application>(28);

/// Whether a fragment can leave anything but its own colour in the buffer.
bool FragmentOpsChangeColor(const GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  const FragmentOpsGroup& ops = state.fragmentOps;
  // Each enabled step counts only if its setting has an effect: an alpha test with GL_ALWAYS,
  // initial blend factors or a GL_COPY logic op gives false. The mask needs no switch, so {true,
  // true, true, false} is enough for true.
  return state.framebuffer.applied.colorMask != context::ColorMask{true, true, true, true} ||
         (enables[Enable::AlphaTest] && ops.alphaTest.func != GL_ALWAYS) ||
         (enables[Enable::Blend] && ops.applied.blendFactors != BlendFactors{}) ||
         (enables[Enable::ColorLogicOp] && ops.logicOp != GL_COPY);
}

}  // namespace

bool IsMultisampling(const GLStateRecord& state) {
  // The switch is on in a new record, so the sample count has to be tested too: a visual with 0 or
  // 1 samples is never multisampled.
  return state.visual.samples >= 2 && state.appliedEnables[Enable::Multisample];
}

bool DrawsWideAntialiasedLines(const GLStateRecord& state) {
  // The comparison is strict: with a setting of 4, a line of width 4 does not count and one of
  // width 5 does, if it is anti-aliased.
  return state.raster.applied.lineWidth > config::CurrentSettings.WideAALinePuntLineWidth &&
         (IsMultisampling(state) || state.appliedEnables[Enable::LineSmooth]);
}

void UpdateRasterPuntBits(GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  const context::RasterValues& raster = state.raster.applied;
  // With factor and units both 0 an offset moves nothing, so the three offset bits stay clear even
  // while their switches are on.
  const bool offsets = raster.polygonOffset.factor != 0 || raster.polygonOffset.units != 0;
  context::PuntState& punt = *state.links.punt;
  punt.setCondition(context::PuntBit::FrontModeLine, raster.polygonMode[context::kFront] == GL_LINE);
  punt.setCondition(context::PuntBit::FrontModePoint, raster.polygonMode[context::kFront] == GL_POINT);
  punt.setCondition(context::PuntBit::BackModeLine, raster.polygonMode[context::kBack] == GL_LINE);
  punt.setCondition(context::PuntBit::BackModePoint, raster.polygonMode[context::kBack] == GL_POINT);
  punt.setCondition(context::PuntBit::WideOrSmoothPoints, raster.pointSize > 1 || enables[Enable::PointSmooth]);
  punt.setCondition(context::PuntBit::WideOrSmoothLines, raster.lineWidth > 1 || enables[Enable::LineSmooth]);
  punt.setCondition(context::PuntBit::WideAntialiasedLines, DrawsWideAntialiasedLines(state));
  punt.setCondition(context::PuntBit::PolygonOffsetFill, offsets && enables[Enable::PolygonOffsetFill]);
  punt.setCondition(context::PuntBit::PolygonOffsetLine, offsets && enables[Enable::PolygonOffsetLine]);
  punt.setCondition(context::PuntBit::PolygonOffsetPoint, offsets && enables[Enable::PolygonOffsetPoint]);
  punt.setCondition(context::PuntBit::LineStipple, enables[Enable::LineStipple]);
}

void UpdateStencilPuntBits(GLStateRecord& state) {
  const bool testing = state.appliedEnables[Enable::StencilTest];
  const auto& [front, back] = state.fragmentOps.stencilTest;
  const context::PerFace<StencilOps>& ops = state.fragmentOps.stencilOps;
  const context::PerFace<GLuint>& writeMasks = state.framebuffer.stencilWriteMask;
  // Functions and masks are judged apart because the limits name a separate ability for each.
  // Equal faces need neither, and with the stencil test off both bits are cleared.
  const bool functionsDiffer = front.func != back.func || ops[context::kFront] != ops[context::kBack];
  const bool masksDiffer = front.ref != back.ref || front.valueMask != back.valueMask ||
                           writeMasks[context::kFront] != writeMasks[context::kBack];
  context::PuntState& punt = *state.links.punt;
  punt.setCondition(context::PuntBit::TwoSidedStencilFunctions,
                    testing && functionsDiffer && !state.limits.twoSidedStencilFunctions);
  punt.setCondition(context::PuntBit::TwoSidedStencilMasks,
                    testing && masksDiffer && !state.limits.twoSidedStencilMasks);
}

void UpdateFragmentOpsPuntBits(GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  context::PuntState& punt = *state.links.punt;
  if (state.limits.deviceClass == DeviceClass::ShortPrograms && config::ApplicationId != kExemptFromColorOpsFallback)
    punt.setCondition(context::PuntBit::ColorChangingFragmentOps, FragmentOpsChangeColor(state));

  const bool adaptive = config::CurrentSettings.ASTT && !config::CurrentSettings.NoAdaptiveAlphaTestPasses;
  // The alpha test must be the only one of the three at work: blending or alpha to coverage clears
  // the bit.
  punt.setCondition(context::PuntBit::MultisampledAlphaTest,
                    adaptive && IsMultisampling(state) && enables[Enable::AlphaTest] && !enables[Enable::Blend] &&
                        !enables[Enable::SampleAlphaToCoverage]);
}

}  // namespace vek::gl
