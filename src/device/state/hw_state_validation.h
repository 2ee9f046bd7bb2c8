#pragma once

#include <cstdint>
#include <span>

#include "device/state/render_state.h"

namespace vek::device {

/// Writes whatever the bound render state has left for this draw. False when it has no framebuffer or lacks a program.
bool ValidateHwStateForDraw(HwContext& context, hw::HwPrimitive primitive);

// The steps that have files of their own.
void EmitEarlyZControl(HwRenderState& state, hw::HwPrimitive primitive);
void EmitHiZControl(HwRenderState& state);
void EmitStageSamplers(HwRenderState& state, HwStage stage);
void EmitVertexStreams(HwRenderState& state);
/// Sends these streams again, for a command list to record.
void ReemitVertexStreams(HwRenderState& state, std::span<const uint8_t> streams);
void ValidateSoftwareVertexPath(HwRenderState& state, Flags<HwDirty> changed);

/// The `interpolator_flags` of the state.
uint32_t InterpolatorControlOf(const HwRenderState& state);

}  // namespace vek::device
