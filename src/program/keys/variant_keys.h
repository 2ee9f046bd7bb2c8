#pragma once

#include <type_traits>

#include "program/keys/program_keys.h"
#include "program/program_stage.h"
#include "shader/compile_record.h"

namespace vek::program {

class ProgramObject;
struct ProgramStateRecord;

// The state that is compiled into a program whatever its source, reduced to what can matter to that program, and its
// way into a compile.

/// The fragment options with the depth-texture state put by sampler, and only for the samplers that `program` has.
FragmentOptions FragmentVariantKey(const ProgramKeys& keys, const ProgramObject& program);

struct VertexOptions {
  uint8_t positionSlot = kNoSlot;
  uint8_t fogSlot = kNoSlot;
  uint8_t patternSlot = kNoSlot;
  bool usesPattern = false;
  bool divideTexCoordsByW = false;
  /// The fragment stage wants a fog factor, by this mode and from this source.
  bool computesFog = false;
  shader::FogMode fogMode = shader::FogMode::Linear;
  bool fogFromCoordinate = false;
  bool fogPerFragment = false;
  bool fixedFragmentStage = false;
  bool writesPointSize = false;
  bool roundsPointSize = false;
  bool writesBackColors = false;
  bool clampsColors = true;
  uint8_t colorIndexBits = 0;
};
static_assert(std::has_unique_object_representations_v<VertexOptions>);

VertexOptions VertexVariantKey(const ProgramStateRecord& programs);

/// Only a GLSL vertex shader can sample textures.
struct SamplingVertexOptions {
  VertexOptions options;
  DepthTextureStates shadows;
};
static_assert(std::has_unique_object_representations_v<SamplingVertexOptions>);

SamplingVertexOptions SamplingVertexVariantKey(const ProgramStateRecord& programs, const ProgramObject& program);

void AddToCompileRecord(const SamplingVertexOptions& options, shader::ProgramCompileRecord& record);
void AddToCompileRecord(const FragmentOptions& options, shader::ProgramCompileRecord& record);
void AddToCompileRecord(const VertexOptions& options, shader::ProgramCompileRecord& record);

}  // namespace vek::program
