#pragma once

#include <cstdint>

namespace vek {

/// The rasterisation state that the emulation texture depends on.
enum class AuxItem : uint8_t {
  PointSmooth,
  LineSmooth,
  LineStippleEnable,
  PolygonStippleEnable,
  PointSprite,
  PointSize,
  LineWidth,
  PolygonMode,
  LineStipple,
  CullFace,
  Multisample,
  /// GL_POINT_SIZE_MIN or GL_POINT_SIZE_MAX.
  PointSizeRange,
  PolygonStipplePattern,
};

/// The borrowed texture unit through which smooth points and lines and stipples are drawn.
struct AuxTextureBinding {
  // PENDING(gl/state/aux): the use mask, the change flags and the cache of textures.
  int borrowedUnit = 7;
};

struct GLStateRecord;

/// Notes a change; what it means for the texture is decided at the next draw.
void AuxItemChanged(GLStateRecord& state, AuxItem item);

/// The fragment program in use reads the emulation texture through `sampler`, with the coordinates of `coordUnit`.
void ConfigureAuxTexture(GLStateRecord& state, int sampler, int coordUnit);

}  // namespace vek
