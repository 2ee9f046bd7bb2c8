#pragma once

#include <memory>
#include <span>

#include "context/state/punt_state.h"
#include "device/state/command_list.h"
#include "device/state/draw.h"
#include "vek/gl.h"

// The draws in the rendering mode that the punt chose: on the GPU, in several passes over the samples, or on the
// processor through the context's `SoftwareRenderer`.

namespace vek::gl {

/// These draw from the render state's streams and index buffer, in the mode last chosen.
void DrawArraysInPuntMode(context::PuntState& punt, hw::HwPrimitive primitive, uint32_t count);
void DrawElementsInPuntMode(context::PuntState& punt, hw::HwPrimitive primitive, const device::IndexRanges& ranges);

/// Draws as `DrawElementsInPuntMode` does and keeps the commands for later calls, on the GPU's own road alone.
/// `streams` are the vertex streams whose bindings belong to the draw. Null, with nothing drawn, where the mode draws
/// another way or the commands cannot be kept; nothing is kept either while draws are timed.
std::unique_ptr<device::CommandList> RecordElementsInPuntMode(context::PuntState& punt, hw::HwPrimitive primitive,
                                                              const device::IndexRanges& ranges,
                                                              std::span<const uint8_t> streams);
/// Runs commands that `RecordElementsInPuntMode` kept. Anything but `Done` means that nothing was drawn: `Mismatch`
/// also where the mode draws another way.
device::CommandList::Replay ReplayInPuntMode(context::PuntState& punt, device::CommandList& commands,
                                             std::span<const uint8_t> streams);

}  // namespace vek::gl
