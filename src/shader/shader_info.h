#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "shader/program_codes.h"

namespace vek::shader {

/// A resource count as the program's text has it, and as its machine code has it.
struct ProgramCount {
  int written = 0;
  int native = 0;
};

struct ProgramCounts {
  ProgramCount instructions;
  ProgramCount aluInstructions;
  ProgramCount textureInstructions;
  ProgramCount textureIndirections;
  ProgramCount temporaries;
  ProgramCount parameters;
  ProgramCount attributes;
  ProgramCount addressRegisters;
};

/// What a fragment program needs from the vertex stage.
struct FragmentInputs {
  bool primaryColor = false;
  bool secondaryColor = false;
  bool fogCoordinate = false;
  uint32_t texCoordMask = 0;
  /// The sets that carry the program's own varyings. They are no texture coordinates, so a sprite replaces none of
  /// them.
  uint32_t varyingMask = 0;
  /// The texture-coordinate sets in which it expects the clip position and the fog value. The position can be there
  /// only to undo the window-linear interpolation of the other sets, which `readsPosition` tells apart.
  std::optional<uint8_t> positionSlot;
  std::optional<uint8_t> fogSlot;
  /// The set in which it reads where it lies in a point sprite, which the rasteriser fills for sprites.
  std::optional<uint8_t> spriteSlot;
  /// The program reads where the fragment lies in the window.
  bool readsPosition = false;

  bool operator==(const FragmentInputs&) const = default;
};

struct SamplerBinding {
  TextureTarget target = TextureTarget::Texture1D;
  uint8_t hardwareUnit = 0;
};

/// What the GL side needs to know of a compiled program.
struct ShaderInfoRecord {
  ProgramCounts counts;
  bool underNativeLimits = false;

  // Vertex programs.
  bool positionInvariant = false;
  /// The inputs come in threes, one for each corner of a tessellated primitive.
  bool groupedInputs = false;
  /// One more than the highest texture-coordinate set that is written.
  int exportedOutputs = 0;

  FragmentInputs fragmentInputs;
  /// The fog that a fragment program asks to have applied to its colours.
  std::optional<FogMode> fog;

  uint32_t samplerMask = 0;
  uint32_t bufferMask = 0;
  std::array<SamplerBinding, kProgramTextureUnits> samplers = [] {
    std::array<SamplerBinding, kProgramTextureUnits> identity;
    for (uint8_t i = 0; i < identity.size(); ++i) identity[i].hardwareUnit = i;
    return identity;
  }();
  /// The texture unit that each sampler reads; -1 for none.
  std::array<int, kProgramTextureUnits> samplerUnits{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  bool usesPattern = false;
  /// The texture-coordinate set and the sampler that the pattern takes; -1 for none.
  int patternSlot = -1;
  int patternSampler = -1;
};

}  // namespace vek::shader
