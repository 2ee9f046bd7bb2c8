#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/vec4.h"
#include "context/fwd.h"
#include "context/state/limits.h"
#include "device/state/draw.h"
#include "gl/pixel/pixel_back_ends.h"
#include "gl/state/gl_error.h"

namespace vek::gl {

/// What the vertex program in use made of a raster position.
struct ShadedRasterPos {
  /// Empty when the program writes no position.
  std::optional<Vec4> clip;
  /// The front primary and secondary colours.
  Vec4 color, secondaryColor;
  /// Empty when the program writes no fog coordinate.
  std::optional<float> fogCoordinate;
  std::array<Vec4, context::kMaxTextureCoordUnits> texCoords;
};

/// What the punt and the pixel commands hand to the software renderer where the punt state asks for it. The renderer
/// fills a context's `PuntState::software` as it is set up for the context (`swrast/`).
struct SoftwareRenderer {
  /// These draw on the processor what the render state's streams and index buffer describe.
  void (*drawArrays)(swrast::SwPathRecord& path, hw::HwPrimitive primitive, uint32_t count);
  void (*drawElements)(swrast::SwPathRecord& path, hw::HwPrimitive primitive, const device::IndexRanges& ranges);

  context::GlResult (*drawPixels)(swrast::SwPathRecord& path, int width, int height, PixelFormat format,
                                  const void* pixels);
  context::GlResult (*copyPixels)(swrast::SwPathRecord& path, const context::WindowRect& source, CopyBuffer buffer);
  context::GlResult (*bitmap)(swrast::SwPathRecord& path, const BitmapImage& bitmap);

  /// Runs the application's vertex program on a raster position as on a vertex, on every road: the GPU's programs
  /// give their results to no one but the rasteriser. Empty where no such program is in use or it cannot run here.
  std::optional<ShadedRasterPos> (*shadeRasterPos)(swrast::SwPathRecord& path, const Vec4& objectPosition);
};

/// A context without a software renderer draws nothing that needs one.
extern const SoftwareRenderer kNoSoftwareRenderer;

}  // namespace vek::gl
