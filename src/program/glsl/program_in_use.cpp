/*
 * Makes a GLSL program the one that draws and picks the code each stage runs. Using or relinking a
 * program goes through `InstallGlslProgram`, which binds the stages that hold loaded code and then
 * refreshes what depends on them. `BuildGlslProgram` chooses between a stage's base code and a
 * variant for the current state.
 */
#include "program/glsl/program_in_use.h"

#include "program/builders.h"
#include "program/stage_selection.h"

namespace vek::program {
namespace {

template <class Options>
ProgramObject* SelectVariant(ProgramStateRecord& programs, ProgramObject& base, const Options& options) {
  // `GlslProgram::link` compiles the base with default options, so equal bits mean that the base
  // itself fits.
  if (SameBits(options, Options{})) return &base;
  return FindOrCompile(programs, base.stage(), &base, options, [&] {
    shader::ProgramCompileRecord record;
    AddToCompileRecord(options, record);
    // Compiles from the inputs kept by the last successful link, so shaders or attribute bindings
    // changed since then do not leak into a variant.
    return LinkStage(programs.links, programs.glslProgram->linkInputs, base.stage(), record);
  });
}

}  // namespace

void UseGlslProgram(ProgramStateRecord& programs, GlslProgram* program) {
  programs.glslProgram = program;
  InstallGlslProgram(programs);
}

void InstallGlslProgram(ProgramStateRecord& programs) {
  const GlslProgram* program = programs.glslProgram.get();
  for (ProgramStage stage : kProgramStages) {
    // A stage that the program lacks gives null here, which also turns the GLSL source off for
    // that stage.
    ProgramObject* code = program && program->stages[stage]->isLoaded() ? program->stages[stage].get() : nullptr;
    BindProgramToStage(programs, stage, ProgramSource::Glsl, code);
    SetProgramSourceEnable(programs, stage, ProgramSource::Glsl, code != nullptr);
  }
  MarkProgramSamplers(programs);
  RefreshProgramReadiness(programs);
}

bool LinkGlslProgramObject(ProgramStateRecord& programs, GlslProgram& program) {
  const bool foundMemory = program.link(programs.links);
  // Runs even after a failed link, since running out of memory may already have unloaded the old
  // code.
  for (ProgramStage stage : kProgramStages) NoteProgramChanged(programs, *program.stages[stage]);
  if (programs.glslProgram == &program) InstallGlslProgram(programs);
  return foundMemory;
}

ProgramObject* BuildGlslProgram(ProgramStateRecord& programs, ProgramStage stage) {
  ProgramObject& base = *programs.stages[stage].bound(ProgramSource::Glsl);
  if (!base.isLoaded()) return nullptr;
  if (stage == ProgramStage::Vertex) return SelectVariant(programs, base, SamplingVertexVariantKey(programs, base));
  return SelectVariant(programs, base, FragmentVariantKey(programs.keys, base));
}

}  // namespace vek::program
