#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/vec4.h"
#include "context/fwd.h"
#include "program/program_stage.h"

namespace vek::program {

inline constexpr uint32_t kMaxEnvironmentParameters = 256;
inline constexpr uint32_t kMaxLocalParameters = 512;
inline constexpr uint32_t kFragmentShaderConstantCount = 8;
inline constexpr uint32_t kVertexShaderValueCount = 1024;

/// The parameters that belong to a context rather than to a program. The programs written for the two older shader
/// extensions read their constants as environment parameters, and get the extension's array in their place.
struct ProgramParameterStore {
  std::span<Vec4> environment(ProgramStage stage, ProgramSource source) {
    if (source != ProgramSource::Extension) return arb[stage];
    if (stage == ProgramStage::Fragment) return fragmentShaderConstants;
    return vertexShaderValues;
  }

  PerStage<std::array<Vec4, kMaxEnvironmentParameters>> arb{};
  std::array<Vec4, kFragmentShaderConstantCount> fragmentShaderConstants{};
  std::array<Vec4, kVertexShaderValueCount> vertexShaderValues{};
};

// `values` holds four floats for each of `count` parameters. A range that does not fit gives false and changes nothing.

/// `source` is `Arb` or `Extension`.
bool SetProgramEnvParams(ProgramStateRecord& programs, ProgramStage stage, ProgramSource source, uint32_t index,
                         uint32_t count, const float* values);
bool GetProgramEnvParam(ProgramStateRecord& programs, ProgramStage stage, uint32_t index, Vec4& value);

/// Of the ARB program that is bound to the stage.
bool SetProgramLocalParams(ProgramStateRecord& programs, ProgramStage stage, uint32_t index, uint32_t count,
                           const float* values);
bool GetProgramLocalParam(ProgramStateRecord& programs, ProgramStage stage, uint32_t index, Vec4& value);

}  // namespace vek::program
