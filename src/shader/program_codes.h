#pragma once

// The small codes that program keys, compile requests and compile results have in common.

#include <cstdint>

namespace vek::shader {

inline constexpr int kProgramTexCoordSets = 8;
inline constexpr int kProgramTextureUnits = 16;
inline constexpr int kProgramColorOutputs = 4;
/// How far a lookup's LOD bias reaches either way: the texture's, the unit's and the program's together.
inline constexpr float kMaxTextureLodBias = 16;

/// Where a unit binds textures. Of the enabled targets of a unit, the last in this order is the one that counts.
enum class TextureTarget : uint8_t { Texture1D, Texture2D, Rectangle, Texture3D, CubeMap };
inline constexpr int kTextureTargetCount = 5;

/// The targets that can hold a depth texture come first.
inline constexpr int kDepthTargetCount = 3;

enum class FogMode : uint8_t { Linear, Exp, Exp2 };

/// How a shadow lookup's reference must relate to the texel.
enum class ShadowFunction : uint8_t { LessEqual, GreaterEqual, Less, Greater, Equal, NotEqual, Always, Never };

/// Where a depth texture's value shows in a lookup's result. `None` is a texture that holds no depth.
enum class DepthTextureMode : uint8_t { None, Luminance, Intensity, Alpha };

/// What the pattern texture is emulating, as bits. `OutlinedFaces`: the polygons of the draw are drawn as outlines or
/// points on one face and filled on the other, and the polygon stipple is for the filled faces only.
enum class PatternUse : uint8_t { Smooth = 1, LineStipple = 2, PolygonStipple = 4, WideLines = 8, OutlinedFaces = 16 };

}  // namespace vek::shader
