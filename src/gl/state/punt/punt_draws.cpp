/*
 * Carries out a draw in the mode that `punt.mode` already holds; choosing the mode is the caller's
 * job and must come first. Software modes go to the context's software renderer, the sample mode
 * repeats the draw on the device under changing masks, and the remaining modes draw once on the
 * device. Recording and replay are refused outside the plain hardware mode, and the caller then
 * has to draw in the ordinary way.
 */
#include "gl/state/punt/punt_draws.h"

#include "base/bits.h"
#include "config/settings.h"
#include "context/context_links.h"
#include "device/state/render_state.h"
#include "gl/state/punt/draw_timing.h"
#include "gl/state/punt/software_renderer.h"

namespace vek::gl {

using device::CommandList;
using device::IndexRanges;
using hw::HwPrimitive;

namespace {

constexpr uint8_t kAllSamples = 0xFF;

template <class Draw>
void DrawSamplePasses(device::HwRenderState& state, Draw draw) {
  const uint32_t samples = config::CurrentSettings.OGLFullSceneAAScale, group = config::CurrentSettings.ASD;
  // The group setting is the number of samples per pass; 0 means one sample each. With 4 samples
  // and groups of 2 there are two passes, with masks 0x03 and 0x0C.
  const uint32_t passes = group > 0 ? samples / group : samples;
  if (passes <= 1) return draw();
  const uint32_t samplesPerPass = samples / passes;
  // The mask has eight bits, so the loop stops at sample 8 even where the settings ask for more.
  // The width is limited to 8 for the same reason.
  for (uint32_t first = 0; first < samples && first < 8; first += samplesPerPass) {
    state.setSampleMask(static_cast<uint8_t>(((1u << std::min(samplesPerPass, 8u)) - 1) << first));
    draw();
  }
  // The mask is render state that outlives the draw; left as it is, later draws would reach only
  // the last pass's samples.
  state.setSampleMask(kAllSamples);
}

// Sums the parts of a draw with several ranges for the timer: counts of 3 and 6 give 9.
uint32_t IndexCount(const IndexRanges& ranges) {
  uint32_t count = 0;
  for (const uint32_t part : ranges.counts) count += part;
  return count;
}

bool DrawsInSoftware(context::PuntMode mode) {
  return mode == context::PuntMode::FullSoftware || mode == context::PuntMode::SoftwareTransform;
}

template <class Draw>
void DrawOnDevice(context::PuntState& punt, Draw draw) {
  if (punt.mode == context::PuntMode::SamplePasses) return DrawSamplePasses(*punt.links.renderState, draw);
  draw();
}

/// Only the GPU's own road keeps commands: the other modes change or repeat each draw, and timing wraps it.
bool KeepsCommands(const context::PuntState& punt) {
  return punt.mode == context::PuntMode::Hardware && !InstalledDrawTimer();
}

/// Neither timed, nor drawn in software or in several passes.
bool DrawsOnceOnDevice(const context::PuntState& punt) {
  return !DrawsInSoftware(punt.mode) && punt.mode != context::PuntMode::SamplePasses && !InstalledDrawTimer();
}

// Kept out of line so that the common path in `DrawArraysInPuntMode` stays short. The timing
// object lives until the function returns, so its end follows the draw on either branch.
[[gnu::noinline]] void DrawArraysInOtherModes(context::PuntState& punt, HwPrimitive primitive, uint32_t count) {
  const CallTiming timing(ToUnderlying(primitive), count);
  if (DrawsInSoftware(punt.mode)) return punt.software->drawArrays(*punt.links.swPath, primitive, count);
  DrawOnDevice(punt, [&] { device::DrawInternalPrimitives(*punt.links.hw, primitive, count); });
}

}  // namespace

void DrawArraysInPuntMode(context::PuntState& punt, HwPrimitive primitive, uint32_t count) {
  // The software vertex path also passes here, since it still draws once on the device.
  if (DrawsOnceOnDevice(punt)) return device::DrawInternalPrimitives(*punt.links.hw, primitive, count);
  DrawArraysInOtherModes(punt, primitive, count);
}

void DrawElementsInPuntMode(context::PuntState& punt, HwPrimitive primitive, const IndexRanges& ranges) {
  const CallTiming timing(ToUnderlying(primitive), IndexCount(ranges));
  if (DrawsInSoftware(punt.mode)) return punt.software->drawElements(*punt.links.swPath, primitive, ranges);
  DrawOnDevice(punt, [&] { device::DrawInternalElements(*punt.links.hw, primitive, ranges); });
}

std::unique_ptr<CommandList> RecordElementsInPuntMode(context::PuntState& punt, HwPrimitive primitive,
                                                      const IndexRanges& ranges, std::span<const uint8_t> streams) {
  if (!KeepsCommands(punt)) return nullptr;
  return CommandList::Record(*punt.links.hw, streams, primitive, ranges);
}

CommandList::Replay ReplayInPuntMode(context::PuntState& punt, CommandList& commands,
                                     std::span<const uint8_t> streams) {
  // The mode or the timer may have changed since the commands were recorded, so the test is made
  // again at each replay.
  if (!KeepsCommands(punt)) return CommandList::Replay::Mismatch;
  return commands.replay(*punt.links.hw, streams);
}

}  // namespace vek::gl
