#include "gl/state/punt_conditions.h"

#include "config/application.h"
#include "config/settings.h"
#include "context/state/punt_state.h"
#include "gl/state/state_record.h"

namespace vek {
namespace {

constexpr auto kExemptFromColorOpsFallback = static_cast<Application>(28);

/// Whether a fragment can leave anything but its own colour in the buffer.
bool FragmentOpsChangeColor(const GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  const FragmentOpsGroup& ops = state.fragmentOps;
  return state.framebuffer.applied.colorMask != ColorMask{true, true, true, true} ||
         (enables[Enable::AlphaTest] && ops.alphaTest.func != GL_ALWAYS) ||
         (enables[Enable::Blend] && ops.applied.blendFactors != BlendFactors{}) ||
         (enables[Enable::ColorLogicOp] && ops.logicOp != GL_COPY);
}

}  // namespace

bool IsMultisampling(const GLStateRecord& state) {
  return state.visual.samples >= 2 && state.appliedEnables[Enable::Multisample];
}

bool DrawsWideAntialiasedLines(const GLStateRecord& state) {
  return state.raster.applied.lineWidth > CurrentSettings.WideAALinePuntLineWidth &&
         (IsMultisampling(state) || state.appliedEnables[Enable::LineSmooth]);
}

void UpdateRasterPuntBits(GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  const RasterValues& raster = state.raster.applied;
  const bool offsets = raster.polygonOffset.factor != 0 || raster.polygonOffset.units != 0;
  PuntState& punt = *state.links.punt;
  punt.setCondition(PuntBit::FrontModeLine, raster.polygonMode[kFront] == GL_LINE);
  punt.setCondition(PuntBit::FrontModePoint, raster.polygonMode[kFront] == GL_POINT);
  punt.setCondition(PuntBit::BackModeLine, raster.polygonMode[kBack] == GL_LINE);
  punt.setCondition(PuntBit::BackModePoint, raster.polygonMode[kBack] == GL_POINT);
  punt.setCondition(PuntBit::WideOrSmoothPoints, raster.pointSize > 1 || enables[Enable::PointSmooth]);
  punt.setCondition(PuntBit::WideOrSmoothLines, raster.lineWidth > 1 || enables[Enable::LineSmooth]);
  punt.setCondition(PuntBit::WideAntialiasedLines, DrawsWideAntialiasedLines(state));
  punt.setCondition(PuntBit::PolygonOffsetFill, offsets && enables[Enable::PolygonOffsetFill]);
  punt.setCondition(PuntBit::PolygonOffsetLine, offsets && enables[Enable::PolygonOffsetLine]);
  punt.setCondition(PuntBit::PolygonOffsetPoint, offsets && enables[Enable::PolygonOffsetPoint]);
  punt.setCondition(PuntBit::LineStipple, enables[Enable::LineStipple]);
}

void UpdateStencilPuntBits(GLStateRecord& state) {
  const bool testing = state.appliedEnables[Enable::StencilTest];
  const auto& [front, back] = state.fragmentOps.stencilTest;
  const PerFace<StencilOps>& ops = state.fragmentOps.stencilOps;
  const PerFace<GLuint>& writeMasks = state.framebuffer.stencilWriteMask;
  const bool functionsDiffer = front.func != back.func || ops[kFront] != ops[kBack];
  const bool masksDiffer =
      front.ref != back.ref || front.valueMask != back.valueMask || writeMasks[kFront] != writeMasks[kBack];
  PuntState& punt = *state.links.punt;
  punt.setCondition(PuntBit::TwoSidedStencilFunctions,
                    testing && functionsDiffer && !state.limits.twoSidedStencilFunctions);
  punt.setCondition(PuntBit::TwoSidedStencilMasks, testing && masksDiffer && !state.limits.twoSidedStencilMasks);
}

void UpdateFragmentOpsPuntBits(GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  PuntState& punt = *state.links.punt;
  if (state.limits.deviceClass == DeviceClass::ShortPrograms && ApplicationId != kExemptFromColorOpsFallback)
    punt.setCondition(PuntBit::ColorChangingFragmentOps, FragmentOpsChangeColor(state));

  const bool adaptive = CurrentSettings.ASTT && !CurrentSettings.NoAdaptiveAlphaTestPasses;
  punt.setCondition(PuntBit::MultisampledAlphaTest, adaptive && IsMultisampling(state) && enables[Enable::AlphaTest] &&
                                                        !enables[Enable::Blend] &&
                                                        !enables[Enable::SampleAlphaToCoverage]);
}

}  // namespace vek
