#include "gl/state/hardware_state.h"

#include "config/settings.h"
#include "device/state/render_state.h"
#include "gl/state/hardware_codes.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using device::HwEnable;
using hw::HwFace;

namespace {

device::HwRenderState& Hardware(const GLStateRecord& state) { return *state.links.renderState; }

HwFace ToHwFace(context::Face face) { return face == context::kFront ? HwFace::Front : HwFace::Back; }

std::optional<HwEnable> ToHwEnable(Enable enable) {
  switch (enable) {
    case Enable::CullFace: return HwEnable::CullFace;
    case Enable::PolygonOffsetPoint: return HwEnable::PolygonOffsetPoint;
    case Enable::PolygonOffsetLine: return HwEnable::PolygonOffsetLine;
    case Enable::PolygonOffsetFill: return HwEnable::PolygonOffsetFill;
    case Enable::Multisample: return HwEnable::Multisample;
    case Enable::SampleAlphaToCoverage: return HwEnable::AlphaToCoverage;
    case Enable::SampleAlphaToOne: return HwEnable::AlphaToOne;
    case Enable::SampleCoverage: return HwEnable::SampleCoverage;
    case Enable::AlphaTest: return HwEnable::AlphaTest;
    case Enable::StencilTest: return HwEnable::StencilTest;
    case Enable::DepthTest: return HwEnable::DepthTest;
    case Enable::Dither: return HwEnable::Dither;
    case Enable::ColorLogicOp: return HwEnable::ColorLogicOp;
    case Enable::ScissorTest: return HwEnable::ScissorTest;
    case Enable::FramebufferSrgb: return HwEnable::FramebufferSrgb;
    default: return std::nullopt;
  }
}

hw::HwBlendEquation ToHwEquation(GLenum equation) {
  return FindBlendEquation(equation).value_or(hw::HwBlendEquation::Add);
}

}  // namespace

void SendEnable(GLStateRecord& state, Enable enable) {
  bool on = state.appliedEnables[enable];
  if (enable == Enable::SampleAlphaToCoverage)
    on &= state.visual.multisampled && state.appliedEnables[Enable::Multisample];
  if (const std::optional<HwEnable> capability = ToHwEnable(enable)) Hardware(state).setEnable(*capability, on);
}

void SendViewport(GLStateRecord& state) {
  const auto [x, y, width, height] = state.transform.appliedViewport;
  const auto [zNear, zFar] = state.transform.depthRange;
  Hardware(state).setViewport({static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                               static_cast<float>(height) + config::CurrentSettings.ViewportHeightOffset, zNear, zFar});
}

void SendScissor(GLStateRecord& state) {
  const auto [x, y, width, height] = state.fragmentOps.scissor;
  Hardware(state).setScissorBox({x, y, width, height});
}

void SendTessellation(GLStateRecord& state) {
  Hardware(state).setTessellation(state.buffers.tessellationMode - kDiscreteTessellation,
                                  state.buffers.tessellationFactor);
}

void SendShadeModel(GLStateRecord& state) {
  Hardware(state).setShadeModel(state.fogShade.appliedShadeModel == GL_SMOOTH);
}

void SendFrontFace(GLStateRecord& state) {
  Hardware(state).setFrontFace(state.raster.frontFace == GL_CW ? device::HwWinding::Clockwise
                                                               : device::HwWinding::CounterClockwise);
}

void SendCullFace(GLStateRecord& state) { Hardware(state).setCullMode(kCullModes.code(state.raster.applied.cullFace)); }

void SendPolygonModes(GLStateRecord& state) {
  for (context::Face face : context::kFaces)
    Hardware(state).setPolygonMode(ToHwFace(face), kPolygonModes.code(state.raster.applied.polygonMode[face]));
}

void SendPolygonOffset(GLStateRecord& state) {
  const auto [factor, units] = state.raster.applied.polygonOffset;
  Hardware(state).setPolygonOffset(factor, units);
}

void SendLineStipple(GLStateRecord& state) {
  const auto [pattern, repeat] = state.raster.applied.lineStipple;
  Hardware(state).setLineStipple(repeat, static_cast<uint16_t>(pattern));
}

void SendSampleCoverage(GLStateRecord& state) {
  Hardware(state).setSampleCoverage(state.multisample.coverageValue, state.multisample.coverageInvert);
}

void SendLodBias(GLStateRecord& state, int unit) {
  Hardware(state).setUnitLodBias(unit, state.texture.imageUnits[unit].lodBias);
}

void SendAlphaTest(GLStateRecord& state) {
  const auto [func, ref] = state.fragmentOps.alphaTest;
  Hardware(state).setAlphaFunc(kCompareFunctions.code(func), ref);
}

void SendStencilTest(GLStateRecord& state) {
  for (context::Face face : context::kFaces) {
    // Hardware with a single reference and mask takes the front face's; the punt key tells when that is wrong.
    const context::PerFace<StencilTest>& tests = state.fragmentOps.stencilTest;
    const StencilTest& values = tests[state.limits.twoSidedStencilMasks ? face : context::kFront];
    Hardware(state).setStencilFunc(ToHwFace(face), kCompareFunctions.code(tests[face].func),
                                   static_cast<uint8_t>(values.ref), static_cast<uint8_t>(values.valueMask));
  }
}

void SendStencilOps(GLStateRecord& state) {
  for (context::Face face : context::kFaces) {
    const auto [fail, depthFail, depthPass] = state.fragmentOps.stencilOps[face];
    Hardware(state).setStencilOp(ToHwFace(face),
                                 {kStencilOps.code(fail), kStencilOps.code(depthFail), kStencilOps.code(depthPass)});
  }
}

void SendStencilWriteMask(GLStateRecord& state) {
  const auto [front, back] = state.framebuffer.stencilWriteMask;
  Hardware(state).setStencilWriteMask(front, state.limits.twoSidedStencilMasks ? back : front);
}

void SendDepthFunc(GLStateRecord& state) {
  Hardware(state).setDepthFunc(kCompareFunctions.code(state.fragmentOps.applied.depthFunc));
}

void SendDepthMask(GLStateRecord& state) { Hardware(state).setDepthMask(state.framebuffer.applied.depthMask); }

void SendBlendColor(GLStateRecord& state) { Hardware(state).setBlendColor(state.fragmentOps.blendColor); }

void SendLogicOp(GLStateRecord& state) { Hardware(state).setLogicOp(state.fragmentOps.logicOp - GL_CLEAR); }

void SendBlendEnable(GLStateRecord& state, bool enabled) { Hardware(state).setEnable(HwEnable::Blend, enabled); }

void SendBlendFactors(GLStateRecord& state, const BlendFactors& factors) {
  Hardware(state).setBlendFunc({kBlendFactors.code(factors.srcRgb), kBlendFactors.code(factors.dstRgb),
                                kBlendFactors.code(factors.srcAlpha), kBlendFactors.code(factors.dstAlpha)});
}

void SendBlendEquations(GLStateRecord& state, const BlendEquations& equations) {
  Hardware(state).setBlendEquation(ToHwEquation(equations.rgb), ToHwEquation(equations.alpha));
}

void SendColorMask(GLStateRecord& state, const context::ColorMask& mask) {
  Hardware(state).setColorMask(mask[0], mask[1], mask[2], mask[3]);
}

void SendClipPlaneEnable(GLStateRecord& state, int plane, bool enabled) {
  Hardware(state).setClipPlaneEnable(plane, enabled);
}

void SendClipPlane(GLStateRecord& state, int plane, const Vec4& clipSpacePlane) {
  Hardware(state).setClipPlane(plane, clipSpacePlane);
}

}  // namespace vek::gl
