#pragma once

#include <functional>
#include <utility>

#include "fuzzer.h"
#include "shader/compile.h"

namespace vek::fuzz {

inline const shader::ShaderCompileState& Compiler() {
  constexpr shader::ProgramLimitsRecord kLimits = {.instructions = {2048, 2048},
                                                   .temporaries = {160, 128},
                                                   .parameters = {256, 256},
                                                   .attributes = {16, 16},
                                                   .localParameters = 512,
                                                   .addressRegisters = {1, 1},
                                                   .aluInstructions = {2048, 2048},
                                                   .textureInstructions = {512, 512},
                                                   .textureIndirections = {512, 512}};
  static const shader::ShaderCompileState state = {
      shader::InitShaderCompiler({shader::TargetClass::Yolt71A}, kLimits, kLimits), kLimits, kLimits, {}};
  return state;
}

/// Some GL state for the patchers, which follows from the text so that the corpus can hold plain programs.
inline shader::ProgramCompileRecord StateFor(std::string_view text) {
  size_t bits = std::hash<std::string_view>()(text);
  const auto take = [&](size_t choices) { return static_cast<uint8_t>(std::exchange(bits, bits / choices) % choices); };
  shader::ProgramCompileRecord record;
  if (take(2)) return record;
  record.fogSlot = take(shader::kProgramTexCoordSets);
  record.usesPattern = take(2);
  record.patternUses = shader::PatternUse(1 << take(4));
  if (take(2)) record.vertexFog = shader::VertexFog{shader::FogMode(take(3)), take(2) != 0};
  for (bool* flag :
       {&record.fixedFragmentStage, &record.writesPointSize, &record.writesBackColors, &record.selectsColorByFacing,
        &record.alphaFromColorLength, &record.clampsVertexColors, &record.clampsFragmentColors})
    *flag = take(2);
  for (uint8_t& source : record.colorSources) source = take(shader::kOwnColorOutput + 1);
  record.alphaAdjustment.mode = shader::AlphaAdjustment::Mode(take(3));
  record.depthTextures[0].fill(
      {true, static_cast<shader::ShadowFunction>(take(8)), static_cast<shader::DepthTextureMode>(take(4))});
  return record;
}

inline void CheckResult(const shader::CompiledProgram& program) {
  Require(program.binary.empty() || shader::ReadShaderBinary(program.binary),
          "a compile gave a binary that does not read back");
}

}  // namespace vek::fuzz
