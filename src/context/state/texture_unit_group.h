/*
 * Keeps a context's texture state: coordinate generation for the coordinate units, bindings and
 * combiner settings for the image units, and masks of what is enabled. `activeUnit` picks the
 * image unit that `active` gives. It may lie past the last coordinate unit, so test
 * `activeUnitHasCoords` before using it as an index into `coordUnits`.
 */
#pragma once

#include <array>
#include <cstdint>

#include "base/vec4.h"
#include "context/state/limits.h"
#include "shader/program_codes.h"
#include "vek/gl.h"

namespace vek::context {

/// S, T, R and Q.
inline constexpr int kTexGenCoordCount = 4;

struct TexGenState {
  GLenum mode = GL_EYE_LINEAR;
  /// In eye space.
  Vec4 eyePlane{};
  Vec4 objectPlane{};
};

struct TextureCoordUnitState {
  // S and T start as the x and y planes; R and Q keep planes of zeros.
  TextureCoordUnitState() {
    texGen[0].eyePlane = texGen[0].objectPlane = {1, 0, 0, 0};
    texGen[1].eyePlane = texGen[1].objectPlane = {0, 1, 0, 0};
  }

  std::array<TexGenState, kTexGenCoordCount> texGen;
  bool coordReplace = false;
};

/// The colour half or the alpha half of GL_COMBINE.
struct CombinerState {
  GLenum function = GL_MODULATE;
  std::array<GLenum, 3> sources = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
  std::array<GLenum, 3> operands = {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
  float scale = 1;
};

struct TextureImageUnitState {
  GLuint& boundName(shader::TextureTarget target) { return boundNames[static_cast<int>(target)]; }
  GLuint boundName(shader::TextureTarget target) const { return boundNames[static_cast<int>(target)]; }

  std::array<GLuint, shader::kTextureTargetCount> boundNames{};
  GLenum envMode = GL_MODULATE;
  Vec4 envColor{};
  float lodBias = 0;
  // Only the operands differ from the alpha half. The third, the weight of an interpolation, is an
  // alpha in both.
  CombinerState rgb = {.operands = {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA}};
  CombinerState alpha;
  GLenum bumpTarget = 0;
  // The 2x2 identity matrix in four values.
  Vec4 bumpRotation = {1, 0, 0, 1};
};

/// Masks with one bit for each unit.
struct TextureEnables {
  // The shift binds before the mask: with targets 0b101, unit 2 gives 1 and unit 1 gives 0.
  bool isEnabled(shader::TextureTarget target, int unit) const { return targets[static_cast<int>(target)] >> unit & 1; }

  std::array<uint32_t, shader::kTextureTargetCount> targets{};
  std::array<uint32_t, kTexGenCoordCount> texGen{};
};

struct TextureUnitGroup {
  TextureImageUnitState& active() { return imageUnits[activeUnit]; }
  const TextureImageUnitState& active() const { return imageUnits[activeUnit]; }
  bool activeUnitHasCoords() const { return activeUnit < kMaxTextureCoordUnits; }

  int activeUnit = 0;
  std::array<TextureCoordUnitState, kMaxTextureCoordUnits> coordUnits;
  std::array<TextureImageUnitState, kMaxTextureImageUnits> imageUnits;
  TextureEnables enables;
  TextureEnables appliedEnables;
};

}  // namespace vek::context
