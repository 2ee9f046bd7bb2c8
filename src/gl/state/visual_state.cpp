/*
 * Copies the properties of a window's or pbuffer's pixel format into the GL state, and derives
 * from them the modes, the sample count and the initial write masks. The group's fields are filled
 * first, because the masks at the end are computed from the group.
 */
#include "gl/state/visual_state.h"

#include <optional>

#include "context/visual.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/pixel/span/convert_rows.h"
#include "gl/state/state_record.h"
#include "hw/chip/surface_format.h"
#include "program/keys/key_setters.h"

namespace vek::gl {

void DeriveVisualState(GLStateRecord& state, const context::VisualRecord& visual) {
  using enum SurfaceFormat;
  const auto colorFormat = static_cast<SurfaceFormat>(visual.colorFormat);
  VisualGroup& group = state.visual;
  // Intensity8 is the one colour format that stands for colour-index mode; the pixel path and the
  // vertex program key must agree with this choice.
  group.indexMode = colorFormat == Intensity8;
  group.rgbaMode = !group.indexMode;
  PixelPath(state).indexMode = group.indexMode;
  group.indexBits = group.indexMode ? 8 : 0;
  program::SetVertexKey(state.programs(), &program::VertexProgramKey::colorIndexBits,
                        static_cast<uint8_t>(group.indexBits));
  // A window of packed floats is drawn in float mode as a framebuffer object of that format is.
  const std::optional<PixelFormat> pixels = PixelFormatOfSurface(colorFormat);
  // A format without a matching pixel format counts as not float.
  group.floatColor = pixels && IsFloatType(pixels->type);
  group.srgbCapable = visual.srgbCapable;
  group.doubleBuffered = visual.doubleBuffered;
  group.swapByCopy = visual.swapByCopy;
  group.stereo = visual.stereo;

  // A forced count below 2 is ignored: forced 4 gives 4 samples even without a sample buffer,
  // while forced 1 leaves the visual's own count.
  const bool forced = visual.forcedSamples >= 2;
  group.multisampled = forced || visual.hasSampleBuffer;
  group.samples = forced ? visual.forcedSamples : visual.hasSampleBuffer ? visual.samples : 0;

  group.redBits = visual.redBits;
  group.greenBits = visual.greenBits;
  group.blueBits = visual.blueBits;
  group.alphaBits = visual.alphaBits;
  group.depthBits = visual.depthBits;
  group.stencilBits = visual.stencilBits;
  group.accumBits = {visual.accumRedBits, visual.accumGreenBits, visual.accumBlueBits, visual.accumAlphaBits};
  const SurfaceFormatInfo& format = GetSurfaceFormatInfo(colorFormat);
  // Only channels that exist in a float format are signed.
  for (size_t i = 0; i < 4; ++i) group.signedChannels[i] = format.isFloat && format.components[i].bits > 0;

  state.framebuffer.indexWriteMask = group.indexMax();
  for (const context::Face face : context::kFaces) {
    // Overwrites the masks of both faces, whatever they held before.
    state.framebuffer.stencilWriteMask[face] = state.fragmentOps.stencilTest[face].valueMask = group.stencilMax();
  }
}

}  // namespace vek::gl
