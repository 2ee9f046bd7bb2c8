#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzzer.h"
#include "gpu/fault_list.h"
#include "gpu/vorn/vertex/vertex_program.h"
#include "gpu/yolt/shader/shader_program.h"
#include "hw/chip/program_record.h"
#include "hw/chip/vorn/vertex_code.h"
#include "hw/chip/vorn/vorn_registers.h"
#include "shader/binary/shader_binary.h"
#include "shader/compile.h"
#include "shader/compiler_manager.h"

namespace vek::fuzz {

/// One compile manager for each code that a user's program can be compiled into: Yolt's, and the three classes of
/// Vorn's vertex and pixel units. Each input is compiled for every one of them.
inline std::span<const shader::ShaderCompileState> Compilers() {
  constexpr shader::ProgramLimitsRecord kLimits = {.instructions = {2048, 2048},
                                                   .temporaries = {160, 128},
                                                   .parameters = {256, 256},
                                                   .attributes = {16, 16},
                                                   .localParameters = 512,
                                                   .addressRegisters = {1, 1},
                                                   .aluInstructions = {2048, 2048},
                                                   .textureInstructions = {512, 512},
                                                   .textureIndirections = {512, 512}};
  constexpr shader::TargetClass kTargets[] = {shader::TargetClass::Yolt71A, shader::TargetClass::Vorn52,
                                              shader::TargetClass::Vorn56, shader::TargetClass::Vorn60};
  // Made once and kept to the end of the process, as a driver keeps its manager while contexts live.
  static const auto* const states = [&] {
    auto* made = new std::vector<shader::ShaderCompileState>;
    for (const shader::TargetClass target : kTargets) {
      // Vorn's rasteriser makes the pattern texture's coordinates itself.
      const shader::CompilerChipInfo chip{.target = target, .generatesPatternCoordinates = !shader::IsYolt(target)};
      auto* manager = new shader::CompilerManagerRecord(chip, kLimits, kLimits);
      Require(manager->compiler() != nullptr, "no compiler for a target");
      made->push_back({manager, kLimits, kLimits, {}});
    }
    return made;
  }();
  return *states;
}

/// Some GL state for the patchers, which follows from the text so that the corpus can hold plain programs. A pixel
/// unit without derivatives is never asked to sharpen an edge, which would refuse a third of the fragment programs.
inline shader::ProgramCompileRecord StateFor(std::string_view text, const shader::ShaderCompileState& compiler) {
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
  const shader::TargetClass target = compiler.manager->chip.target;
  if (record.alphaAdjustment.mode == shader::AlphaAdjustment::Mode::SharpenEdge &&
      (target == shader::TargetClass::Vorn52 || target == shader::TargetClass::Vorn56))
    record.alphaAdjustment.mode = shader::AlphaAdjustment::Mode::ScaleAndBias;
  record.depthTextures[0].fill(
      {true, static_cast<shader::ShadowFunction>(take(8)), static_cast<shader::DepthTextureMode>(take(4))});
  return record;
}

/// A Vorn vertex program is decoded as the GPU model's vertex unit decodes the code that the layer loads.
inline void CheckVornVertexCode(const shader::ShaderContents& contents) {
  const auto image = vorn::vertex::CodeImage::Read(contents.code);
  Require(image.has_value(), "a Vorn vertex binary holds no code image");
  std::vector<vorn::vertex::Instruction> code;
  std::vector<vorn::vertex::FlowRecord> flow;
  for (size_t i = 0; i < image->instructionCount(); ++i) code.push_back(image->instruction(i));
  for (size_t i = 0; i < image->flowRecordCount(); ++i) flow.push_back(image->flowRecord(i));
  const bool wide = contents.machine == shader::BinaryMachine::Vorn60;
  const gpu::vorn::VertexUnitTraits traits{.predication = wide, .maxInstructions = vorn::reg::VertexConstantBase(wide)};
  std::string fault;
  if (gpu::vorn::VertexProgram::Decode(code, flow, traits, fault)) return;
  std::fprintf(stderr, "fuzzer: a Vorn vertex program cannot run: %s\n", fault.c_str());
  std::abort();
}

/// A Yolt program is decoded as the GPU model's shader core decodes it.
inline void CheckYoltCode(const shader::ShaderContents& contents) {
  const bool isVertex = contents.stage == shader::BinaryStage::Vertex;
  const auto code = [&]() -> std::optional<std::span<const std::byte>> {
    if (isVertex) {
      const auto section = yolt::ReadCodeSection<yolt::VertexStageRecord>(contents.code);
      return section ? std::optional(section->code.first(section->record.head.codeBytes)) : std::nullopt;
    }
    const auto section = yolt::ReadCodeSection<yolt::PixelStageRecord>(contents.code);
    return section ? std::optional(section->code.first(section->record.head.codeBytes)) : std::nullopt;
  }();
  Require(code.has_value(), "a Yolt binary holds no code section");
  gpu::FaultList faults;
  const yolt::AluLayout layout =
      contents.machine == shader::BinaryMachine::Yolt81 ? yolt::AluLayout::Narrow : yolt::AluLayout::Wide;
  if (gpu::ShaderProgram::decode(*code, layout, faults)) return;
  std::fprintf(stderr, "fuzzer: a Yolt program cannot run: %s\n",
               faults.messages().empty() ? "" : faults.messages().back().c_str());
  std::abort();
}

inline void CheckResult(const shader::CompiledProgram& program) {
  if (program.binary.empty()) return;
  const std::optional<shader::ShaderContents> contents = shader::ReadShaderBinary(program.binary);
  Require(contents.has_value(), "a compile gave a binary that does not read back");
  const bool vornMachine =
      contents->machine >= shader::BinaryMachine::Vorn52 && contents->machine <= shader::BinaryMachine::Vorn60;
  if (contents->code.empty()) return;
  if (vornMachine && contents->stage == shader::BinaryStage::Vertex) CheckVornVertexCode(*contents);
  const bool yoltMachine =
      contents->machine == shader::BinaryMachine::Yolt70 || contents->machine == shader::BinaryMachine::Yolt81;
  if (yoltMachine && contents->stage != shader::BinaryStage::Fetch) CheckYoltCode(*contents);
}

}  // namespace vek::fuzz
