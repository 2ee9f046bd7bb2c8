/*
 * Pairs each GL enum that shapes a program with a one-byte code for the keys. A table lists its GL
 * enums in the order of the matching enumerators, so a new mode has to go at the same position in
 * both. Codes mean something only within their own table: `GL_MODULATE` is 0 as a `TexEnvMode` and
 * 1 as a `CombineFunction`.
 */
#pragma once

#include <cstdint>

#include "context/state/color_clamp.h"
#include "context/state/enum_table.h"
#include "shader/program_codes.h"

namespace vek::program {

// The GL enums that shape programs, as the one-byte codes in which the keys hold them.

inline constexpr auto kFogModes = context::MakeEnumTable<shader::FogMode>(GL_LINEAR, GL_EXP, GL_EXP2);

enum class ColorMaterialMode : uint8_t { Ambient, Diffuse, Emission, Specular, AmbientAndDiffuse };
inline constexpr auto kColorMaterialModes =
    context::MakeEnumTable<ColorMaterialMode>(GL_AMBIENT, GL_DIFFUSE, GL_EMISSION, GL_SPECULAR, GL_AMBIENT_AND_DIFFUSE);

/// `None` is a coordinate whose generation is off.
enum class TexGenMode : uint8_t { None, EyeLinear, ObjectLinear, SphereMap, NormalMap, ReflectionMap };
inline constexpr auto kTexGenModes = context::MakeEnumTable<TexGenMode>(
    GL_NONE, GL_EYE_LINEAR, GL_OBJECT_LINEAR, GL_SPHERE_MAP, GL_NORMAL_MAP, GL_REFLECTION_MAP);

enum class TexEnvMode : uint8_t { Modulate, Decal, Blend, Replace, Add, Combine };
inline constexpr auto kTexEnvModes =
    context::MakeEnumTable<TexEnvMode>(GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD, GL_COMBINE);

// The EXT dot products have codes of their own because GL leaves the combiner's scale out of them,
// unlike the plain ones.
enum class CombineFunction : uint8_t {
  Replace,
  Modulate,
  Add,
  AddSigned,
  Interpolate,
  Subtract,
  Dot3Rgb,
  Dot3Rgba,
  ModulateAdd,
  ModulateSignedAdd,
  ModulateSubtract,
  Dot3RgbExt,
  Dot3RgbaExt,
  BumpEnvmap,
};
inline constexpr auto kCombineFunctions = context::MakeEnumTable<CombineFunction>(
    GL_REPLACE, GL_MODULATE, GL_ADD, GL_ADD_SIGNED, GL_INTERPOLATE, GL_SUBTRACT, GL_DOT3_RGB, GL_DOT3_RGBA,
    GL_MODULATE_ADD_VEK, GL_MODULATE_SIGNED_ADD_VEK, GL_MODULATE_SUBTRACT_VEK, GL_DOT3_RGB_EXT, GL_DOT3_RGBA_EXT,
    GL_BUMP_ENVMAP_VEK);

/// The texture of unit u is `Texture0` + u.
enum class CombineSource : uint8_t { Previous, Constant, PrimaryColor, Zero, One, Texture, Texture0 };
// `GL_TEXTURE3` is the tenth entry and gets code 9, which is `Texture0` (6) + 3. Codes 7 to 13
// have no enumerator, so `Texture0` must stay last.
inline constexpr auto kCombineSources = context::MakeEnumTable<CombineSource>(
    GL_PREVIOUS, GL_CONSTANT, GL_PRIMARY_COLOR, GL_ZERO, GL_ONE, GL_TEXTURE, GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2,
    GL_TEXTURE3, GL_TEXTURE4, GL_TEXTURE5, GL_TEXTURE6, GL_TEXTURE7);

// `SrcAlpha` has to stay first: a `CombinerKey` with value-initialised operands, such as the
// default alpha combiner, relies on zero meaning it.
enum class CombineOperand : uint8_t { SrcAlpha, OneMinusSrcAlpha, SrcColor, OneMinusSrcColor };
inline constexpr auto kCombineOperands =
    context::MakeEnumTable<CombineOperand>(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);

}  // namespace vek::program
