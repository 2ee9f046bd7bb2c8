// The builder for stages without a program of the application's.

#include <limits>

#include "base/bits.h"
#include "program/builders.h"
#include "program/fixed/fragment_text.h"
#include "program/fixed/reduced_keys.h"
#include "program/fixed/vertex_text.h"
#include "program/keys/variant_keys.h"
#include "shader/compile.h"

namespace vek::program {

using shader::CompiledProgram;
using shader::ProgramCompileRecord;
using shader::ProgramType;
using shader::ShaderCompileState;

namespace {

struct FixedVertexKey {
  VertexProgramKey state;
  VertexOptions options;
};

/// The text must parse whatever the state. Where it has more inputs or instructions than the hardware, it runs in
/// software.
CompiledProgram Compile(ShaderCompileState compiler, ProgramCompileRecord record, ProgramType type,
                        const std::string& text) {
  constexpr int kMostInputs = 32;
  compiler.vertexLimits.attributes.accepted = compiler.fragmentLimits.attributes.accepted = kMostInputs;
  for (shader::ProgramLimitsRecord* limits : {&compiler.vertexLimits, &compiler.fragmentLimits}) {
    for (auto limit : {&shader::ProgramLimitsRecord::instructions, &shader::ProgramLimitsRecord::aluInstructions,
                       &shader::ProgramLimitsRecord::textureInstructions})
      (limits->*limit).accepted = std::numeric_limits<int>::max();
  }
  record.internalBindings = true;
  return shader::CompileProgramObject(compiler, record, {.type = type, .text = text});
}

CompiledProgram Generate(const ShaderCompileState& compiler, const FragmentProgramKey& key) {
  ProgramCompileRecord record;
  AddToCompileRecord(key.options, record);
  record.backColorInSecondary = key.backColorInSecondary;
  CompiledProgram compiled = Compile(compiler, record, ProgramType::ArbFragment, BuildFixedFragmentText(key));
  for (int unit : SetBits(key.unitMask)) compiled.info.samplers[unit].target = key.units[unit].target;
  return compiled;
}

CompiledProgram Generate(const ShaderCompileState& compiler, const FixedVertexKey& key) {
  ProgramCompileRecord record;
  AddToCompileRecord(key.options, record);
  record.writesPointSize = key.state.pointAttenuation;
  record.writesBackColors = key.state.twoSided && !key.state.backColorInSecondary;
  // With the same inputs in every program, a change of state leaves the vertex fetch alone.
  record.fixedInputAssignment = true;
  const bool writesFogCoordinate = key.state.fragment.fogSlot != kNoSlot && !key.options.computesFog;
  // With every coordinate set taken, the factor rides in the secondary alpha. The program computes it itself, so
  // that every renderer that runs the program sees it.
  std::optional<FixedVertexFog> fogFactor;
  if (key.options.computesFog && key.options.fixedFragmentStage && key.state.fragment.fogSlot == kNoSlot) {
    fogFactor = FixedVertexFog{key.options.fogMode, key.options.fogFromCoordinate};
    record.vertexFog.reset();
  }
  return Compile(compiler, record, ProgramType::ArbVertex,
                 BuildFixedVertexText(key.state, writesFogCoordinate, fogFactor));
}

template <class Key>
ProgramObject* FindOrGenerate(ProgramStateRecord& programs, ProgramStage stage, const Key& key) {
  return FindOrCompile(programs, stage, nullptr, key, [&] { return Generate(*programs.links.compile, key); });
}

}  // namespace

ProgramObject* BuildFixedFunctionProgram(ProgramStateRecord& programs, ProgramStage stage) {
  if (stage == ProgramStage::Vertex) {
    const VertexProgramKey& key = programs.keys.vertex;
    return FindOrGenerate(
        programs, stage,
        FixedVertexKey{ReduceVertexKey(key), key.positionOnly ? VertexOptions{} : VertexVariantKey(programs)});
  }
  RefreshFixedFragmentKeyTextures(programs);
  return FindOrGenerate(programs, stage, ReduceFragmentKey(programs.keys.fragment));
}

}  // namespace vek::program
