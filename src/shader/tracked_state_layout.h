#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vek::shader {

/// The GL state that a program can bind is a row of four-float entries, laid out in groups. The parsers turn a state
/// binding into an entry number, and the context's `TrackedStateCache` supplies the value.
enum class TrackedGroup : uint8_t {
  // A matrix has four rows in each of the `MatrixVariant`s.
  ModelviewProjection,
  Projection,
  Modelview,
  TextureMatrix,
  ProgramMatrix,

  Unassigned,
  /// (near, far, far - near, 1).
  DepthRange,
  /// (x, y, width, height), then the scale and the offset from normalised to window coordinates.
  Viewport,
  ClipPlane,
  /// (size, minimum, maximum, fade threshold).
  PointSize,
  PointAttenuation,
  /// For each face, by `MaterialEntry`.
  Material,
  /// For each light, by `LightEntry`.
  Light,
  LightModelAmbient,
  /// For each unit, S, T, R and Q.
  TexGenEye,
  TexGenObject,
  /// For each unit, the colour, then (RGB scale, RGB scale, RGB scale, alpha scale).
  TexEnv,
  /// The colour; (density, start, end, 1 / (end - start)); the factors for the exp, exp2 and linear modes.
  Fog,
  /// For each unit, in x, what a failed depth comparison gives for its 1D, 2D and rectangle texture.
  ShadowAmbient,
  /// For each unit, (1 / width, 1 / height, 1, 1) of its rectangle texture.
  TexelSize,
  WindowOrigin,
  AuxTextureScale,
  ConstantOne,
  BumpRotation,

  // The rest is derived from the groups above.
  /// The rows of the inverse of the upper left 3 x 3 of modelview 0.
  NormalMatrix,
  NormalRescale,
  /// For each face, light model ambient x material ambient, then the scene colour.
  SceneColor,
  LightDirection,
  LightObjectDirection,
  SpotDirection,
  HalfVector,
  ObjectHalfVector,
  /// Ambient, diffuse and specular, for instance 2 x light + face.
  LightProduct,

  /// Set, not derived. For each unit and `TextureTarget`, in x the LOD bias of the unit and of its texture together,
  /// and in y the share of it that the texture unit adds by itself; a program adds its own bias to x and takes y off.
  LodBias,
};

enum class MatrixVariant : uint8_t { Plain, Transpose, InverseTranspose, Inverse };
enum class MaterialEntry : uint8_t { Emission, Ambient, Diffuse, Specular, Shininess, ColorIndexes };
/// The spot direction has the cosine of the cutoff in w, and the attenuation has the spot exponent there.
enum class LightEntry : uint8_t { Ambient, Diffuse, Specular, Position, SpotDirection, SpotCutoff, Attenuation };

struct TrackedGroupLayout {
  uint16_t first;
  uint16_t stride;
};

inline constexpr std::array<TrackedGroupLayout, 34> kTrackedStateGroupTable = {{
    {0, 16},   {16, 16},  {32, 16},  {96, 16},  {224, 16}, {736, 1},  {752, 1},  {753, 3},  {756, 1},
    {762, 1},  {763, 1},  {764, 6},  {776, 7},  {832, 1},  {833, 4},  {865, 4},  {897, 2},  {929, 3},
    {932, 4},  {996, 1},  {1012, 1}, {1013, 1}, {1014, 1}, {1015, 1}, {1031, 3}, {1034, 1}, {1035, 2},
    {1039, 1}, {1047, 1}, {1055, 1}, {1063, 1}, {1071, 1}, {1079, 3}, {1127, 5},
}};

inline constexpr uint32_t kTrackedEntryCount = 1207;

/// A program's parameter list names entry n by the binding code `kFirstTrackedBindingCode` + n.
inline constexpr uint32_t kFirstTrackedBindingCode = 256;

/// `offset` is a number, or one of the enums that name the entries of an instance.
template <class Offset = int>
constexpr uint32_t TrackedEntry(TrackedGroup group, int instance = 0, Offset offset = {}) {
  const TrackedGroupLayout layout = kTrackedStateGroupTable[static_cast<int>(group)];
  return layout.first + layout.stride * instance + static_cast<int>(offset);
}

/// A program names the entries of a sampler's texture (what its failed comparison gives, its rectangle's texel size,
/// its LOD bias) by the sampler, since that is what it samples; their values are those of the unit that the sampler
/// reads, which `samplerUnits` gives (-1 for none), and which a GLSL program may change without a new compile.
constexpr uint32_t SamplerEntryOnUnit(uint32_t entry, std::span<const int> samplerUnits) {
  for (const TrackedGroup group : {TrackedGroup::ShadowAmbient, TrackedGroup::TexelSize, TrackedGroup::LodBias}) {
    const TrackedGroupLayout layout = kTrackedStateGroupTable[static_cast<int>(group)];
    if (entry < layout.first) continue;
    const uint32_t sampler = (entry - layout.first) / layout.stride;
    if (sampler >= samplerUnits.size()) continue;
    const int unit = samplerUnits[sampler];
    if (unit < 0 || static_cast<size_t>(unit) >= samplerUnits.size()) return entry;
    return entry + (static_cast<uint32_t>(unit) - sampler) * layout.stride;
  }
  return entry;
}

/// What takes the rasteriser's position to the window's: offsets in x and y, to be added after scaling by z and w.
inline constexpr uint32_t kRasterToWindowEntry = TrackedEntry(TrackedGroup::Unassigned);

constexpr uint32_t TrackedMatrixRow(TrackedGroup group, int index, MatrixVariant variant, int row = 0) {
  return TrackedEntry(group, index, 4 * static_cast<int>(variant) + row);
}

}  // namespace vek::shader
