/*
 * Translates pieces of the GL state record into the hardware layer's codes and passes them to the
 * context's render state. Most functions read the record afresh and send one piece, without
 * comparing it with what was sent before, so whoever changes a field has to call the matching
 * function afterwards. The stencil functions read through `ValueForGpu`, so that an override
 * replaces the application's values while the record keeps them.
 */
#include "gl/state/hardware_state.h"

#include <algorithm>

#include "config/settings.h"
#include "device/state/render_state.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/state/get/typed_get.h"
#include "gl/state/hardware_codes.h"
#include "gl/state/state_record.h"
#include "gl/texture/texture_back_end.h"

namespace vek::gl {

namespace {

device::HwRenderState& Hardware(const GLStateRecord& state) { return *state.links.renderState; }

// An equation that `FindBlendEquation` does not know is sent as a plain sum, so a code always
// reaches the hardware.
hw::HwBlendEquation ToHwEquation(GLenum equation) {
  return FindBlendEquation(equation).value_or(hw::HwBlendEquation::Add);
}

}  // namespace

// Viewport and depth range travel in one command, so a change to either sends both. The offset
// from the settings goes to the height alone: a height of 480 with an offset of 0.5 is sent as
// 480.5.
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
  // The subtraction makes the first mode code 0, so the record must not hold a value below
  // `kDiscreteTessellation`.
  Hardware(state).setTessellation(state.buffers.tessellationMode - kDiscreteTessellation,
                                  state.buffers.tessellationFactor);
}

void SendFrontFace(GLStateRecord& state) {
  Hardware(state).setFrontFace(state.raster.frontFace == GL_CW ? device::HwWinding::Clockwise
                                                               : device::HwWinding::CounterClockwise);
}

void SendSampleCoverage(GLStateRecord& state) {
  Hardware(state).setSampleCoverage(state.multisample.coverageValue, state.multisample.coverageInvert);
}

void SendLodBias(GLStateRecord& state, int unit) { Textures(state.links).sendUnitLodBias(unit); }

// The reference is clamped as glGet answers it, so that one past an end compares as the end against the clamped
// colours of a window.
void SendAlphaTest(GLStateRecord& state) {
  const auto [func, ref] = state.fragmentOps.alphaTest;
  Hardware(state).setAlphaFunc(kCompareFunctions.code(func), ClampedForQuery(state, {ref})[0]);
}

void SendStencilTest(GLStateRecord& state) {
  for (context::Face face : context::kFaces) {
    // Hardware with a single reference and mask takes the front face's; the punt key tells when that is wrong.
    const context::PerFace<StencilTest>& tests =
        ValueForGpu(state.gpuOverride, state.fragmentOps.stencilTest, &GpuOverride::stencilTest);
    // Only the reference and the value mask fall back to the front face; the function is still
    // each face's own. With references 1 and 2 and no two-sided masks, both faces compare against
    // 1. The casts below keep the low eight bits, so a mask of all ones becomes 0xFF.
    const StencilTest& values = tests[state.limits.twoSidedStencilMasks ? face : context::kFront];
    Hardware(state).setStencilFunc(ToHwFace(face), kCompareFunctions.code(tests[face].func),
                                   static_cast<uint8_t>(values.ref), static_cast<uint8_t>(values.valueMask));
  }
}

void SendStencilOps(GLStateRecord& state) {
  for (context::Face face : context::kFaces) {
    const auto [fail, depthFail, depthPass] =
        ValueForGpu(state.gpuOverride, state.fragmentOps.stencilOps, &GpuOverride::stencilOps)[face];
    Hardware(state).setStencilOp(ToHwFace(face),
                                 {kStencilOps.code(fail), kStencilOps.code(depthFail), kStencilOps.code(depthPass)});
  }
}

void SendStencilWriteMask(GLStateRecord& state) {
  const auto [front, back] =
      ValueForGpu(state.gpuOverride, state.framebuffer.stencilWriteMask, &GpuOverride::stencilWriteMask);
  // Without two-sided masks the front mask is sent for both faces, and the back one stays in the
  // record unsent.
  Hardware(state).setStencilWriteMask(front, state.limits.twoSidedStencilMasks ? back : front);
}

Vec4 BlendConstant(const GLStateRecord& state) {
  // A copy is clamped, so the record keeps what the application gave: 1.5 is sent as 1 while
  // clamping is on and as 1.5 once it is off. A change of the clamp therefore needs the colour
  // sent again.
  Vec4 constant = state.fragmentOps.blendColor;
  if (PixelPath(state).fragmentClamp == context::ColorClamp::On)
    for (float& component : constant) component = std::clamp(component, 0.0f, 1.0f);
  return constant;
}

void SendBlendColor(GLStateRecord& state) { Hardware(state).setBlendColor(BlendConstant(state)); }

// GL numbers the logic operations consecutively from GL_CLEAR, so the difference is a code from 0:
// GL_COPY gives 3.
void SendLogicOp(GLStateRecord& state) { Hardware(state).setLogicOp(state.fragmentOps.logicOp - GL_CLEAR); }

void SendBlendEquations(GLStateRecord& state, const BlendEquations& equations) {
  Hardware(state).setBlendEquation(ToHwEquation(equations.rgb), ToHwEquation(equations.alpha));
}

}  // namespace vek::gl
