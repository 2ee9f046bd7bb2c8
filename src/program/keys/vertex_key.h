#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

#include "context/state/face.h"
#include "context/state/limits.h"
#include "context/state/texture_unit_group.h"
#include "program/keys/key_codes.h"

namespace vek::program {

/// A light colour that is black needs no term, and one that is white needs no multiplication.
enum class LightColorClass : uint8_t { Black, White, Other };

struct LightKey {
  bool contributes() const { return enabled && std::max({ambient, diffuse, specular}) != LightColorClass::Black; }

  bool enabled = false;
  bool positional = false;
  /// The w of the position is exactly 1.
  bool unitW = false;
  bool spot = false;
  bool hasSpotExponent = false;
  /// The distance attenuation is not 1 everywhere. It applies to positional lights only.
  bool attenuated = false;
  LightColorClass ambient = LightColorClass::Black;
  LightColorClass diffuse = LightColorClass::Black;
  LightColorClass specular = LightColorClass::Black;
};

struct VertexUnitKey {
  bool needsNormal() const { return std::ranges::max(texGen) >= TexGenMode::SphereMap; }

  /// The texture matrix is not the identity.
  bool hasMatrix = false;
  /// For S, T, R and Q.
  std::array<TexGenMode, context::kTexGenCoordCount> texGen{};
};

/// A texture-coordinate slot that is not needed.
inline constexpr uint8_t kNoSlot = 63;

/// What the fragment program in use expects of the vertex stage.
struct FragmentInterface {
  bool readsPrimaryColor = true;
  bool readsSecondaryColor = false;
  bool readsFogCoord = false;
  /// Bit u: it reads the coordinates of unit u.
  uint8_t texCoordMask = 0;
  /// The slots that carry the fog coordinate, the clip-space position and the emulation texture's coordinates.
  uint8_t fogSlot = kNoSlot;
  uint8_t positionSlot = kNoSlot;
  uint8_t patternSlot = kNoSlot;
  /// The emulation texture's coordinates are not the only ones that it reads.
  bool patternBesideOtherCoords = false;
};

/// The material properties that can be given for each vertex.
enum class MaterialInput : uint8_t { Ambient, Diffuse, Specular, Emission, Shininess };
inline constexpr int kMaterialInputCount = 5;

/// All the state that shapes a vertex program. Programs of the application depend on the first block only.
struct VertexProgramKey {
  bool hasPerVertex(context::Face face, MaterialInput input) const {
    return perVertexMaterial[face] >> static_cast<int>(input) & 1;
  }

  FragmentInterface fragment;
  bool fog = false;
  shader::FogMode fogMode = shader::FogMode::Exp;
  bool programPointSize = false;
  bool programTwoSide = false;
  context::ColorClamp clamp = context::ColorClamp::On;
  /// For a colour-index visual its depth in bits, by which the vertex stage brings the index into the target's range.
  uint8_t colorIndexBits = 0;
  /// The fragment stage samples the emulation texture.
  bool usesPattern = false;

  /// Nothing but the position is needed: the vertices are drawn for selection.
  bool positionOnly = false;
  /// Feedback reports the colour and the first texture coordinates, whatever the fragment stage reads.
  bool feedsBack = false;
  bool normalize = false;
  bool rescaleNormal = false;
  bool pointAttenuation = false;
  /// Points are neither smooth nor sprites, so an attenuated size is rounded to whole pixels as aliased points are.
  bool wholePointSizes = false;
  bool fogFromCoordinate = false;
  bool fogPerFragment = false;
  bool lighting = false;
  bool localViewer = false;
  bool separateSpecular = false;
  bool twoSided = false;
  /// Two-sided lighting sends the back colour through the secondary colour, which is otherwise idle.
  bool backColorInSecondary = false;
  bool colorMaterial = false;
  context::FaceSelection colorMaterialFace = context::FaceSelection::FrontAndBack;
  ColorMaterialMode colorMaterialMode = ColorMaterialMode::AmbientAndDiffuse;
  /// For each face, one bit for each `MaterialInput`.
  context::PerFace<uint8_t> perVertexMaterial{};
  std::array<LightKey, context::kMaxLights> lights = {
      {{.diffuse = LightColorClass::White, .specular = LightColorClass::White}}};
  std::array<VertexUnitKey, context::kMaxTextureCoordUnits> units;
};

// Keys are compared as bytes.
static_assert(std::has_unique_object_representations_v<VertexProgramKey>);

}  // namespace vek::program
