// When the depth test may run before the fragment program, and when on whole tiles.
#include "device/state/framebuffer.h"
#include "device/state/hw_state_validation.h"

namespace vek::device {

using hw::HwCompare;
using hw::HwStencilOp;

namespace {

bool EitherFaceWrites(const RenderShadow& values, HwStencilOp HwStencilOps::*when) {
  return values.stencilOps[0].*when != HwStencilOp::Keep || values.stencilOps[1].*when != HwStencilOp::Keep;
}

bool UsesStencil(const HwRenderState& state) {
  return state.values().stencilEnable && state.framebuffer()->hasStencil();
}

/// A fragment that fails may still change the stencil buffer, so it cannot be thrown away early.
bool FailuresWriteStencil(const HwRenderState& state) {
  const RenderShadow& values = state.values();
  // A test set to Always cannot fail, so its fail operation never runs and does not count.
  return UsesStencil(state) &&
         ((values.depthFunc != HwCompare::Always && EitherFaceWrites(values, &HwStencilOps::depthFail)) ||
          (values.stencilFunc != HwCompare::Always && EitherFaceWrites(values, &HwStencilOps::fail)));
}

bool PassesWriteStencil(const HwRenderState& state) {
  // With Never no fragment passes, so the pass operation cannot run.
  return UsesStencil(state) && state.values().depthFunc != HwCompare::Never &&
         EitherFaceWrites(state.values(), &HwStencilOps::pass);
}

bool IsLess(HwCompare function) { return function == HwCompare::Less || function == HwCompare::LessEqual; }
bool IsGreater(HwCompare function) { return function == HwCompare::Greater || function == HwCompare::GreaterEqual; }
/// Such a test leaves every depth as it was.
bool KeepsDepth(HwCompare function) { return function == HwCompare::Never || function == HwCompare::Equal; }

}  // namespace

void EmitEarlyZControl(HwRenderState& state, hw::HwPrimitive primitive) {
  const RenderShadow& values = state.values();
  const ValidationBlock& block = state.validation();
  const bool mayDiscard = values.alphaTestEnable || values.alphaToCoverage || block.kills;
  // An early test would write depth for a fragment that is dropped afterwards, so discards matter
  // only while depth is written. Depth from the program is known only after it has run, and
  // stencil writes force the late order even without discards.
  const bool late = (mayDiscard && values.depthWriteMask) || block.writesDepth || FailuresWriteStencil(state) ||
                    PassesWriteStencil(state);
  state.context().layer().state.updateZOrder(state.layerContext(), !late, primitive);
}

void EmitHiZControl(HwRenderState& state) {
  const hw::RenderStateCaps& caps = state.context().caps().state;
  if (caps.automaticHierarchicalDepth) return;
  const auto& send = state.context().layer().state.setHierarchicalDepth;
  HwResource* surface = state.framebuffer()->depthStencil().surface.get();
  if (!surface) return send(state.layerContext(), false, false, true);

  const RenderShadow& values = state.values();
  const HwCompare function = values.depthFunc;
  HwResource::HierarchicalDepthState& recorded = surface->hierarchicalDepth;
  bool lessIsNearer = true;
  // Without support for both directions, only Less and LessEqual can use the hierarchical test.
  bool enable = IsLess(function);
  if (caps.hierarchicalDepthBothWays) {
    const bool directed = IsLess(function) || IsGreater(function);
    // A compare without a direction takes over the one recorded for the surface.
    lessIsNearer = directed ? IsLess(function) : recorded.lessIsNearer;
    // Once a direction is recorded, it holds until the reset flag is set again: after depth writes
    // with Less, a Greater draw has lessIsNearer false against a recorded true and runs with the
    // hierarchical test off.
    enable = (directed || KeepsDepth(function)) && (recorded.reset || lessIsNearer == recorded.lessIsNearer);
  }
  enable = enable && values.depthTestEnable && !state.validation().writesDepth && !FailuresWriteStencil(state);

  // A sky drawn at the far plane says nothing about the direction that the rest will take.
  const bool drawsSky = function == HwCompare::LessEqual && values.viewport.zNear == 1 && values.viewport.zFar == 1;
  // This comes after enable is worked out, which needs the old reset flag, and before the send,
  // which passes the direction just recorded. Draws that leave depth alone do not fix a direction.
  if (recorded.reset && values.depthTestEnable && values.depthWriteMask && !KeepsDepth(function) && !drawsSky)
    recorded = {.reset = false, .lessIsNearer = lessIsNearer};
  send(state.layerContext(), enable, true, recorded.lessIsNearer);
}

}  // namespace vek::device
